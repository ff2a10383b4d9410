"""Control Flow Guard as an ARM64 image's code carries it out: from
llvm-objdump's listing of the code, that the guard's check comes before each
indirect call, and that the guard's table lists exactly the functions whose
address is taken. The header's flag and the load configuration are only the
linker's claim; the checks are the compiler's, and without them the claim
guards nothing.
"""
import re
from collections import namedtuple

from pe_file import IMPORT_ADDRESS_TABLE_DIRECTORY

IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_MEM_WRITE = 0x80000000

ARM64_NOP = 0xD503201F
# How llvm-objdump lists the code for Arm64Code: with the atomic
# instructions, which it would otherwise show as <unknown>.
LISTING_OPTIONS = ["-d", "--no-show-raw-insn", "--mattr=+lse"]
UNKNOWN = "<unknown>"
GENERAL_REGISTERS = {"x%d" % number for number in range(31)}
# The register in which the guard's check takes the target of the call that
# follows it.
GUARD_TARGET_REGISTER = "x15"
# The registers a call may change: the argument, result and scratch
# registers, and the link register.
CALL_CHANGED = {"x%d" % number for number in range(19)} | {"x30"}
# Instructions that change no general register. Nor do the stores, all
# named st..., but those that write a status register first.
NOT_WRITING = {"b", "br", "ret", "cbz", "cbnz", "tbz", "tbnz", "cmp", "cmn",
               "tst", "ccmp", "ccmn", "fcmp", "fcmpe", "fccmp", "prfm",
               "nop", "brk", "udf", "hint", "dmb", "dsb", "isb"}
STATUS_STORES = {"stxr", "stlxr", "stxrb", "stlxrb", "stxrh", "stlxrh",
                 "stxp", "stlxp", "st64bv", "st64bv0"}
# The atomic read-modify-write instructions that load memory's old value into
# their second register, Rt; the first, Rs, is what they store or add.
LOAD_INTO_SECOND = re.compile(
    r"(ld(add|clr|eor|set|smax|smin|umax|umin)|swp)(a|al|l)?[bh]?")
# The loads of a register pair, and compare-and-swap of one, which returns
# memory's old value in its first two registers.
PAIR_WRITING = re.compile(r"ld(n?p|psw|a?xp)|casp(a|al|l)?")

# What the analysis reads of the image, every address an absolute one:
# check_pointer and dispatch_pointer, where the load configuration's
# GuardCFCheckFunctionPointer and GuardCFDispatchFunctionPointer point;
# dispatch_function, the function that the latter points to (0 for none);
# import_address_table and code, ranges of addresses; read_only, the bytes
# of the sections that the program cannot write, as [(address, bytes)];
# function_table, the set of functions that the guard's table lists;
# entry_point, where the loader calls the program.
GuardImage = namedtuple("GuardImage", "check_pointer dispatch_pointer "
                        "dispatch_function import_address_table code "
                        "read_only function_table entry_point")


def guard_image(pe):
    """The GuardImage of a PeFile that has a load configuration."""
    base = pe.image_base
    dispatch_pointer = pe.load_config("GuardCFDispatchFunctionPointer")
    iat_start, iat_size = pe.directory(IMPORT_ADDRESS_TABLE_DIRECTORY)

    def span(section):
        return range(base + section.address,
                     base + section.address + section.size)

    return GuardImage(
        check_pointer=pe.load_config("GuardCFCheckFunctionPointer"),
        dispatch_pointer=dispatch_pointer,
        dispatch_function=dispatch_pointer and pe.number(
            pe.file_offset(dispatch_pointer - base), 8),
        import_address_table=range(base + iat_start,
                                   base + iat_start + iat_size),
        code=[span(section) for section in pe.sections
              if pe.section_flags(section) & IMAGE_SCN_MEM_EXECUTE],
        read_only=[(base + section.address,
                    pe.data[section.raw_at:section.raw_at + section.raw_size])
                   for section in pe.sections
                   if not pe.section_flags(section) & IMAGE_SCN_MEM_WRITE],
        function_table={base + rva for rva in pe.guard_function_table()},
        entry_point=base + pe.entry_point)


def constant_pointer(image, address):
    """The 8-byte pointer at the address as the file holds it, where the
    program finds it so at run time: in read-only data, and not one that the
    loader writes (an import's, or one of the guard's); else None."""
    if address in image.import_address_table or \
            address in (image.check_pointer, image.dispatch_pointer):
        return None
    for start, data in image.read_only:
        if start <= address and address + 8 <= start + len(data):
            return int.from_bytes(data[address - start:address - start + 8],
                                  "little")
    return None


def register(operand):
    """The 64-bit general register that an operand names (w8 and x8 name
    x8), or None."""
    match = re.fullmatch(r"[wx]([0-9]|[12][0-9]|30)", operand)
    return match and "x" + match.group(1)


def split_operands(text):
    """The operands of an instruction as llvm-objdump shows them, a memory
    operand in brackets and a list of vector registers in braces as one."""
    operands = []
    depth = 0
    part = ""
    for character in text:
        if character == "," and depth == 0:
            operands.append(part.strip())
            part = ""
            continue
        depth += {"[": 1, "{": 1, "]": -1, "}": -1}.get(character, 0)
        part += character
    if part.strip():
        operands.append(part.strip())
    return operands


class Arm64Code:
    """The instructions of an ARM64 image, from the lines of llvm-objdump's
    listing (LISTING_OPTIONS), and what can be known of a register's
    value from the instructions before it in its function: an address that
    the code computes (("address", N)), or the value loaded from one
    (("loaded", N)). The instructions are read in the order in which they
    lie: the compiler puts a value's computation before its uses, a loop's
    before the loop."""

    INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*?)\s*$")
    FUNCTION = re.compile(r"^([0-9a-f]+) <(.+)>:$")

    def __init__(self, lines, image):
        self.image = image
        # (address, mnemonic, operands)
        self.instructions = []
        # The index of the first instruction of each instruction's function.
        self.function_start = []
        self.function_names = {}
        start = 0
        for line in lines:
            function = self.FUNCTION.match(line)
            if function:
                start = len(self.instructions)
                self.function_names[int(function.group(1), 16)] = \
                    function.group(2)
                continue
            match = self.INSTRUCTION.match(line)
            if not match:
                continue
            operands = re.sub(r"\s*(//.*|<[^>]*>)$", "", match.group(3))
            self.instructions.append((int(match.group(1), 16),
                                      match.group(2),
                                      split_operands(operands)))
            self.function_start.append(start)

    def name(self, address):
        return self.function_names.get(address, "%#x" % address)

    def written(self, at):
        """The general registers that the instruction at index at
        changes."""
        _, mnemonic, operands = self.instructions[at]
        if mnemonic in ("bl", "blr"):
            return CALL_CHANGED
        # What the disassembler cannot read may change any register.
        if mnemonic == UNKNOWN:
            return GENERAL_REGISTERS
        if mnemonic in NOT_WRITING or mnemonic.startswith("b."):
            return set()
        written = set()
        if mnemonic.startswith("st"):
            if mnemonic in STATUS_STORES:
                written.add(register(operands[0]))
        elif LOAD_INTO_SECOND.fullmatch(mnemonic):
            written.add(register(operands[1]))
        elif PAIR_WRITING.fullmatch(mnemonic):
            written.update(map(register, operands[:2]))
        elif operands:
            written.add(register(operands[0]))
        # A pre- or post-indexed address writes its base register back: the
        # former ends in !, the latter has its offset after the brackets.
        for index, operand in enumerate(operands):
            if operand.startswith("[") and (operand.endswith("!") or
                                            index + 1 < len(operands)):
                written.add(register(operand.strip("[]!").split(",")[0]))
        written.discard(None)
        return written

    def setter(self, at, register_name):
        """The index of the last instruction before at, in its function,
        that changes the register, or None."""
        for before in range(at - 1, self.function_start[at] - 1, -1):
            if register_name in self.written(before):
                return before
        return None

    def value(self, at, register_name):
        """What the register holds at instruction at, or None when that is
        not known."""
        setter = self.setter(at, register_name)
        return None if setter is None else self.result(setter)

    def result(self, at):
        """What the instruction at at writes to its first operand, or None
        when that is not known."""
        _, mnemonic, operands = self.instructions[at]
        if mnemonic == "adrp":
            return ("address", int(operands[1], 16))
        if mnemonic == "add" and operands[2].startswith("#"):
            base = self.address(at, register(operands[1]))
            if base is None:
                return None
            offset = int(operands[2][1:], 0)
            if operands[3:] == ["lsl #12"]:
                offset <<= 12
            return ("address", base + offset)
        if mnemonic == "mov" and register(operands[1]):
            return self.value(at, register(operands[1]))
        memory = re.fullmatch(r"\[(\w+)(?:, #(-?\w+))?\]", operands[1]) \
            if mnemonic == "ldr" and len(operands) == 2 else None
        if memory:
            base = self.address(at, register(memory.group(1)))
            if base is None:
                return None
            return ("loaded", base + int(memory.group(2) or "0", 0))
        return None

    def address(self, at, register_name):
        """The address the register holds at instruction at: one the code
        computed, or a pointer that it loaded from read-only data that the
        loader leaves alone, as the file holds it. None when not known."""
        value = self.value(at, register_name)
        if value is None:
            return None
        kind, number = value
        if kind == "address":
            return number
        return constant_pointer(self.image, number)

    def last_call(self, at):
        """The index of the last call before at, in its function, or
        None."""
        for before in range(at - 1, self.function_start[at] - 1, -1):
            if self.instructions[before][1] in ("bl", "blr"):
                return before
        return None

    def addresses_taken(self):
        """The code addresses that the code computes: the functions whose
        address is taken. (A switch's jump goes through adr, which this
        leaves out.)"""
        taken = set()
        for at, (_, mnemonic, _) in enumerate(self.instructions):
            value = self.result(at) if mnemonic == "add" else None
            if value is not None and any(value[1] in span
                                         for span in self.image.code):
                taken.add(value[1])
        return taken


def guarded_branches(code):
    """Each indirect branch of the code, as (index of the instruction,
    kind): "import" through the import address table, "check" a call of the
    guard's check through its pointer, "switch" a jump within a function by
    a table, "dispatch" the guard's own dispatch function's jump, "checked"
    one that follows a check of its target, "unchecked" any other."""
    image = code.image
    branches = []
    for at, (address, mnemonic, operands) in enumerate(code.instructions):
        if mnemonic not in ("br", "blr"):
            continue
        target = register(operands[0])
        value = code.value(at, target)
        if address == image.dispatch_function:
            kind = "dispatch"
        elif value and value[0] == "loaded" and \
                value[1] in image.import_address_table:
            kind = "import"
        elif value == ("loaded", image.check_pointer):
            kind = "check"
        elif is_switch(code, at, target):
            kind = "switch"
        elif is_checked(code, at, target):
            kind = "checked"
        else:
            kind = "unchecked"
        branches.append((at, kind))
    return branches


def is_switch(code, at, target):
    """Whether the branch at at jumps to an address computed from the
    program counter (adr) and an offset: a switch's jump table."""
    setter = code.setter(at, target)
    if setter is None or code.instructions[setter][1] != "add":
        return False
    operands = code.instructions[setter][2]
    origin = code.setter(setter, register(operands[1]))
    return origin is not None and code.instructions[origin][1] == "adr"


def is_checked(code, at, target):
    """Whether the indirect branch at at, through the register target,
    follows a check of its target: the last call before it goes through the
    pointer at the image's check_pointer, with the guard's target register
    set from the register, which nothing changes up to the branch (the check
    keeps every register)."""
    call = code.last_call(at)
    if call is None:
        return False
    _, mnemonic, operands = code.instructions[call]
    if mnemonic != "blr" or code.value(call, register(operands[0])) != \
            ("loaded", code.image.check_pointer):
        return False
    target_set = code.setter(call, GUARD_TARGET_REGISTER)
    if target_set is None or code.instructions[target_set][1:] != \
            ("mov", [GUARD_TARGET_REGISTER, target]):
        return False
    return not any(target in code.written(between)
                   for between in range(target_set + 1, at)
                   if between != call)


def guard_failures(code):
    """Where the image's Control Flow Guard falls short of what it claims,
    as lines; none when the code calls the guard's check before each
    indirect call that is neither an import nor a switch, and the guard's
    table lists exactly the functions whose address is taken: those the code
    computes the address of, and the entry point, which the loader calls."""
    image = code.image
    failures = []
    branches = guarded_branches(code)
    if not any(kind == "check" for _, kind in branches):
        failures.append("no call through the check function pointer %#x"
                        % image.check_pointer)
    for at, kind in branches:
        if kind == "unchecked":
            address, mnemonic, operands = code.instructions[at]
            failures.append("%#x: %s %s with no check of its target" % (
                address, mnemonic, operands[0]))
    listed = image.function_table
    taken = code.addresses_taken() | {image.entry_point}
    if taken - listed:
        failures.append("function table: lacks %s, whose address is taken" %
                        ", ".join(sorted(map(code.name, taken - listed))))
    # A table that lists more lets an indirect call go there too.
    if listed - taken:
        failures.append("function table: lists %s, whose address is not "
                        "taken" % ", ".join(sorted(map(code.name,
                                                       listed - taken))))
    return failures

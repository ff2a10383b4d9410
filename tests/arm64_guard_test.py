#!/usr/bin/env python3
"""Checks the ARM64 Control Flow Guard analysis (tests/arm64_guard.py) on
instructions and short listings as llvm-objdump prints them: which general
registers each instruction changes, which indirect branches it takes for
checked and which not, and what it finds wrong with the guard's table.
Needs no build and no disassembler.

Usage: arm64_guard_test.py [unittest arguments]
"""
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tools" /
                       "release"))
from arm64_guard import (CALL_CHANGED, GENERAL_REGISTERS,  # noqa: E402
                         Arm64Code, GuardImage, guard_failures,
                         guarded_branches)

# An image of the test's own: code at 0x1000, and read-only data at 0x3000
# that holds the guard's two pointers, two imports' and a pointer to the
# check's pointer, as the compiler loads it from a constant.
CHECK_POINTER = 0x3000
DISPATCH_POINTER = 0x3008
DISPATCH_FUNCTION = 0x1F00
IMPORTS = range(0x3100, 0x3110)
POINTER_TO_CHECK_POINTER = 0x3200


def read_only_data():
    data = bytearray(0x300)
    for address, value in ((CHECK_POINTER, 0x1E00),
                           (DISPATCH_POINTER, DISPATCH_FUNCTION),
                           (IMPORTS[0], 0x7000), (IMPORTS[8], 0x7010),
                           (POINTER_TO_CHECK_POINTER, CHECK_POINTER)):
        data[address - 0x3000:address - 0x3000 + 8] = \
            value.to_bytes(8, "little")
    return bytes(data)


IMAGE = GuardImage(check_pointer=CHECK_POINTER,
                   dispatch_pointer=DISPATCH_POINTER,
                   dispatch_function=DISPATCH_FUNCTION,
                   import_address_table=IMPORTS, code=[range(0x1000, 0x2000)],
                   read_only=[(0x3000, read_only_data())],
                   function_table={0x1000}, entry_point=0x1000)


def listing(*functions):
    """llvm-objdump's lines for functions, each its instructions, one a line
    ("mnemonic operands"); the first at 0x1000, each next 0x100 further on,
    or one given as (address, instructions) at that address."""
    lines = []
    for index, function in enumerate(functions):
        address, text = function if isinstance(function, tuple) else \
            (0x1000 + 0x100 * index, function)
        lines.append("%016x <f%x>:" % (address, address))
        for instruction in text.strip().splitlines():
            lines.append("%8x:      \t%s" % (
                address, "\t".join(instruction.strip().split(None, 1))))
            address += 4
        lines.append("")
    return lines


# Loads the check's pointer into x8; "blr x8" then calls the check.
LOAD_CHECK = """
    adrp x8, 0x3000 <f1000+0x18>
    ldr x8, [x8]
"""


class RegistersWrittenTest(unittest.TestCase):

    def test_registers_each_instruction_changes(self):
        cases = [
            ("mov x15, x21", {"x15"}),
            ("mov w8, #1", {"x8"}),
            ("subs x16, x16, #1, lsl #12   // =4096", {"x16"}),
            ("add sp, sp, #16", set()),
            ("ldr w8, [x0]", {"x8"}),
            ("ldrb w11, [x8, x10]", {"x11"}),
            ("ldaxr x0, [x1]", {"x0"}),
            ("mrs x0, TPIDR_EL0", {"x0"}),
            ("msr NZCV, x0", set()),
            ("fmov x0, d1", {"x0"}),
            ("fmov d0, x1", set()),
            # The pairs, and the base register that an index writes back.
            ("ldp x19, x20, [sp], #48", {"x19", "x20"}),
            ("ldpsw x0, x1, [x2]", {"x0", "x1"}),
            ("ldxp x0, x1, [x2]", {"x0", "x1"}),
            ("ldaxp x0, x1, [x2]", {"x0", "x1"}),
            ("ldr x0, [x1, #8]!", {"x0", "x1"}),
            ("ldr x0, [x1], #8", {"x0", "x1"}),
            ("ld1 { v0.16b, v1.16b }, [x0], #32", {"x0"}),
            ("ld1 { v0.16b }, [x0], x2", {"x0"}),
            # Stores write nothing but a written-back base, and the
            # exclusive ones their status.
            ("str x0, [x1]", set()),
            ("stlr x0, [x1]", set()),
            ("stp x29, x30, [sp, #-16]!", set()),
            ("str x0, [x1, #8]!", {"x1"}),
            ("strb w0, [x1], #1", {"x1"}),
            ("stxr w9, x0, [x1]", {"x9"}),
            ("stlxp w9, x0, x1, [x2]", {"x9"}),
            ("stadd w0, [x1]", set()),
            # Atomics that load memory's old value into Rt, the second.
            ("swp x1, x2, [x3]", {"x2"}),
            ("swpal w1, w2, [x3]", {"x2"}),
            ("swplb w1, w2, [x3]", {"x2"}),
            ("ldadd x1, x2, [x3]", {"x2"}),
            ("ldaddal x1, x2, [x3]", {"x2"}),
            ("ldclr w1, w2, [x3]", {"x2"}),
            ("ldset x1, x2, [x3]", {"x2"}),
            ("ldeoralh w1, w2, [x3]", {"x2"}),
            ("ldumin x1, x2, [x3]", {"x2"}),
            # Compare-and-swap returns memory's old value in Rs, the first.
            ("cas x1, x2, [x3]", {"x1"}),
            ("casal w1, w2, [x3]", {"x1"}),
            ("casp x0, x1, x2, x3, [x4]", {"x0", "x1"}),
            ("cmp x0, x1", set()),
            ("b.ne 0x1000", set()),
            ("tbz w0, #0, 0x1000", set()),
            ("ret", set()),
            ("br x8", set()),
            ("bl 0x1000", CALL_CHANGED),
            ("blr x8", CALL_CHANGED),
            ("<unknown>", GENERAL_REGISTERS),
        ]
        for instruction, written in cases:
            with self.subTest(instruction):
                code = Arm64Code(listing(instruction), IMAGE)
                self.assertEqual(written, code.written(0))


class IndirectBranchTest(unittest.TestCase):

    def test_kinds_of_indirect_branches(self):
        # (what, the functions, the kind of each br and blr in order)
        cases = [
            ("a call after the check of its target", [LOAD_CHECK + """
                mov x15, x21
                blr x8
                blr x21
             """], ["check", "checked"]),
            ("a tail call after the check of its target", [LOAD_CHECK + """
                mov x15, x21
                blr x8
                br x21
             """], ["check", "checked"]),
            ("the check's pointer loaded through a constant", ["""
                adrp x27, 0x3000
                ldr x27, [x27, #512]
                ldr x8, [x27]
                mov x15, x21
                blr x8
                mov x0, x19
                str x21, [sp, #8]
                blr x21
             """], ["check", "checked"]),
            ("the guard's dispatch jumping to the target the check passed",
             [(DISPATCH_FUNCTION, "br x15")], ["dispatch"]),
            ("a call of an import", ["""
                adrp x8, 0x3000
                ldr x8, [x8, #264]
                blr x8
             """], ["import"]),
            ("a switch's jump by its table", ["""
                adr x9, #16
                ldrb w11, [x8, x10]
                add x9, x9, x11, lsl #2
                br x9
             """], ["switch"]),
            ("a call with no check", ["blr x21"], ["unchecked"]),
            ("a jump with no check", ["br x21"], ["unchecked"]),
            ("the check given another register", [LOAD_CHECK + """
                mov x15, x22
                blr x8
                blr x21
             """], ["check", "unchecked"]),
            ("the target loaded anew after the check", [LOAD_CHECK + """
                mov x15, x21
                blr x8
                ldr x21, [x0]
                blr x21
             """], ["check", "unchecked"]),
            ("the target written back as a base after the check",
             [LOAD_CHECK + """
                mov x15, x21
                blr x8
                str x0, [x21], #8
                blr x21
             """], ["check", "unchecked"]),
            ("the target an exclusive store's status after the check",
             [LOAD_CHECK + """
                mov x15, x21
                blr x8
                stxr w21, x0, [x1]
                blr x21
             """], ["check", "unchecked"]),
            ("the target swapped with memory after the check",
             [LOAD_CHECK + """
                mov x15, x21
                blr x8
                swp x9, x21, [x0]
                blr x21
             """], ["check", "unchecked"]),
            ("the target swapped into memory after the check",
             [LOAD_CHECK + """
                mov x15, x21
                blr x8
                swpal x21, x9, [x0]
                blr x21
             """], ["check", "checked"]),
            ("the target loaded by an atomic add after the check",
             [LOAD_CHECK + """
                mov x15, x21
                blr x8
                ldaddal x9, x21, [x0]
                blr x21
             """], ["check", "unchecked"]),
            ("the target added to memory after the check", [LOAD_CHECK + """
                mov x15, x21
                blr x8
                ldadd x21, x9, [x0]
                blr x21
             """], ["check", "checked"]),
            ("an instruction the disassembler cannot read after the check",
             [LOAD_CHECK + """
                mov x15, x21
                blr x8
                <unknown>
                blr x21
             """], ["check", "unchecked"]),
            ("another call between the check and the call", [LOAD_CHECK + """
                mov x15, x21
                blr x8
                bl 0x1100
                blr x21
             """], ["check", "unchecked"]),
            ("the check in another function", [LOAD_CHECK + """
                mov x15, x21
                blr x8
                ret
             """, """
                mov x0, x1
                blr x21
             """], ["check", "unchecked"]),
            ("an import's call taken for the check", ["""
                adrp x8, 0x3000
                ldr x8, [x8, #256]
                mov x15, x21
                blr x8
                blr x21
             """], ["import", "unchecked"]),
        ]
        for what, functions, kinds in cases:
            with self.subTest(what):
                code = Arm64Code(listing(*functions), IMAGE)
                self.assertEqual(kinds, [kind for _, kind
                                         in guarded_branches(code)])


class GuardFailuresTest(unittest.TestCase):

    def test_table_of_functions_whose_address_is_taken(self):
        # The entry point at 0x1000 calls the function at 0x1100 through a
        # pointer that it computes.
        caller = LOAD_CHECK + """
            adrp x21, 0x1000
            add x21, x21, #256
            mov x15, x21
            blr x8
            blr x21
            ret
        """
        unchecked = """
            adrp x21, 0x1000
            add x21, x21, #256
            blr x21
            ret
        """
        # (what, the entry point's code, the table, the failures)
        cases = [
            ("checked, the table exact", caller, {0x1000, 0x1100}, []),
            ("a function whose address is taken left out", caller,
             {0x1000},
             ["function table: lacks f1100, whose address is taken"]),
            ("the entry point left out", caller, {0x1100},
             ["function table: lacks f1000, whose address is taken"]),
            ("a function whose address is not taken listed", caller,
             {0x1000, 0x1100, 0x1200},
             ["function table: lists f1200, whose address is not taken"]),
            ("no check", unchecked, {0x1000, 0x1100},
             ["no call through the check function pointer 0x3000",
              "0x1008: blr x21 with no check of its target"]),
        ]
        for what, code, table, failures in cases:
            with self.subTest(what):
                image = IMAGE._replace(function_table=table)
                self.assertEqual(failures, guard_failures(Arm64Code(
                    listing(code, "ret", "ret"), image)))


if __name__ == "__main__":
    unittest.main()

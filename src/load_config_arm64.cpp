// The ARM64 program's load configuration, which the C run-time library would
// otherwise give: it tells the loader where the security cookie is and how
// the program was built for Control Flow Guard. The compiler checks each
// indirect call through __guard_check_icall_fptr; Windows, when it enforces
// the guard, writes its own check there as it loads the program, and checks
// every indirect call against the table of functions whose address is taken,
// which the linker builds (-guard:cf) and names by the __guard_* symbols
// below. Where Windows does not enforce it (and under Wine), the check is the
// one here, which lets every call through. Only the linker reads this file's
// symbols: _load_config_used by that name, the rest through its fields.
asm(R"(
    .section .rdata,"dr"
    .p2align 3
    .globl _load_config_used
_load_config_used:
    .word   0x140                  // Size: IMAGE_LOAD_CONFIG_DIRECTORY64's,
                                   // up to GuardMemcpyFunctionPointer
    .word   0                      // TimeDateStamp: none, for the same bytes
    .hword  0, 0                   // MajorVersion, MinorVersion
    .word   0, 0                   // GlobalFlagsClear, GlobalFlagsSet
    .word   0                      // CriticalSectionDefaultTimeout
    .xword  0, 0                   // DeCommitFreeBlockThreshold,
                                   // DeCommitTotalFreeThreshold
    .xword  0                      // LockPrefixTable: x86 only
    .xword  0, 0                   // MaximumAllocationSize,
                                   // VirtualMemoryThreshold
    .xword  0                      // ProcessAffinityMask
    .word   0                      // ProcessHeapFlags
    .hword  0, 0                   // CSDVersion, DependentLoadFlags
    .xword  0                      // EditList
    .xword  __security_cookie      // SecurityCookie: the loader randomizes it
    .xword  0, 0                   // SEHandlerTable, SEHandlerCount: x86 only
    .xword  __guard_check_icall_fptr     // GuardCFCheckFunctionPointer
    .xword  __guard_dispatch_icall_fptr  // GuardCFDispatchFunctionPointer
    .xword  __guard_fids_table     // GuardCFFunctionTable: the valid targets
    .xword  __guard_fids_count     // GuardCFFunctionCount
    .word   __guard_flags          // GuardFlags: instrumented, table present
    .hword  0, 0                   // CodeIntegrity.Flags, .Catalog
    .word   0, 0                   // CodeIntegrity.CatalogOffset, .Reserved
    .xword  __guard_iat_table      // GuardAddressTakenIatEntryTable: imports
    .xword  __guard_iat_count      // whose address is taken (none here)
    .xword  __guard_longjmp_table  // GuardLongJumpTargetTable: longjmp's
    .xword  __guard_longjmp_count  // targets (none here)
    .xword  0                      // DynamicValueRelocTable
    .xword  0                      // CHPEMetadataPointer: x86 on ARM64 only
    .xword  0, 0                   // GuardRFFailureRoutine,
                                   // GuardRFFailureRoutineFunctionPointer
    .word   0                      // DynamicValueRelocTableOffset
    .hword  0, 0                   // DynamicValueRelocTableSection, Reserved2
    .xword  0                      // GuardRFVerifyStackPointerFunctionPointer
    .word   0, 0                   // HotPatchTableOffset, Reserved3
    .xword  0                      // EnclaveConfigurationPointer
    .xword  0                      // VolatileMetadataPointer
    .xword  0, 0                   // GuardEHContinuationTable, Count
    .xword  0, 0, 0                // GuardXFGCheckFunctionPointer,
                                   // GuardXFGDispatchFunctionPointer,
                                   // GuardXFGTableDispatchFunctionPointer
    .xword  0                      // CastGuardOsDeterminedFailureMode
    .xword  0                      // GuardMemcpyFunctionPointer

    // The loader writes its own check into these two as it loads the
    // program, and makes them read-only again.
    .section .00cfg,"dr"
    .p2align 3
    .globl __guard_check_icall_fptr
__guard_check_icall_fptr:
    .xword  quorvanta_guard_check
    .globl __guard_dispatch_icall_fptr
__guard_dispatch_icall_fptr:
    .xword  quorvanta_guard_dispatch

    // The value that tells the loader the cookie is still to be chosen, and
    // that it then replaces with a random one. The program's code uses no
    // stack cookies; binary scanners look for this one in every load
    // configuration.
    .data
    .p2align 3
    .globl __security_cookie
__security_cookie:
    .xword  0x00002B992DDFA232

    // The checks used where Windows writes none: the check takes the target
    // in x15 and lets it through, changing no register; the dispatch, which
    // nothing here calls, jumps to it.
    .text
    .p2align 2
quorvanta_guard_check:
    ret
    .p2align 2
quorvanta_guard_dispatch:
    br      x15
)");

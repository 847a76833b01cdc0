// A program that only exits: no C library, no start-up, one system call.
// Its start-up is what the kernel's exec costs, the floor for any program.
#if defined(__x86_64__)
extern "C" [[noreturn]] void _start() {
  __asm__ volatile("mov $60, %eax\n\txor %edi, %edi\n\tsyscall");  // exit(0)
  __builtin_unreachable();
}
#elif defined(__aarch64__)
extern "C" [[noreturn]] void _start() {
  __asm__ volatile("mov x8, #93\n\tmov x0, #0\n\tsvc #0");  // exit(0)
  __builtin_unreachable();
}
#else
#error "exit_only: no exit system call written for this processor"
#endif

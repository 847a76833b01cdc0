// A program that only exits: no C library, no start-up, one system call.
// Its start-up is what the kernel's exec costs, the floor for any program.
// One processor a branch, each with its exit call; CMake leaves the
// program out where none is written.
#if defined(__x86_64__)
#define EXIT_0 "mov $60, %eax\n\txor %edi, %edi\n\tsyscall"
#elif defined(__i386__)
#define EXIT_0 "mov $1, %eax\n\txor %ebx, %ebx\n\tint $0x80"
#elif defined(__aarch64__)
#define EXIT_0 "mov x8, #93\n\tmov x0, #0\n\tsvc #0"
#elif defined(__arm__)
#define EXIT_0 "mov r7, #1\n\tmov r0, #0\n\tsvc #0"
#elif defined(__powerpc64__)
#define EXIT_0 "li 0, 1\n\tli 3, 0\n\tsc"
#elif defined(__s390x__)
#define EXIT_0 "lghi %r2, 0\n\tsvc 1"
#elif defined(__mips__) && defined(__mips64)
#define EXIT_0 "li $2, 5058\n\tli $4, 0\n\tsyscall"  // n64
#elif defined(__mips__)
#define EXIT_0 "li $2, 4001\n\tli $4, 0\n\tsyscall"  // o32
#elif defined(__riscv) && __riscv_xlen == 64
#define EXIT_0 "li a7, 93\n\tli a0, 0\n\tecall"
#elif defined(__loongarch64)
#define EXIT_0 "li.w $a7, 93\n\tli.w $a0, 0\n\tsyscall 0"
#else
#error "exit_only: no exit system call written for this processor"
#endif

extern "C" [[noreturn]] void _start() {
  __asm__ volatile(EXIT_0);  // exit(0)
  __builtin_unreachable();
}

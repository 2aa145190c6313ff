/* A qemu user-mode plug-in that counts the guest instructions a program
   executes and prints the total when it exits, on stderr:
       instructions: N
   scripts/instructions-per-frame.sh arm64 loads it to give instruction counts per frame
   for the arm64 build, where no arm64 processor is at hand to time it.

   Debian's qemu exports the plug-in interface but ships no header for it, so
   the few declarations used are written here (interface version 1, as in
   qemu 7.2 to 8.1; qemu refuses a plug-in of a version it does not speak). */

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#define QEMU_PLUGIN_EXPORT __attribute__ ((visibility ("default")))

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
typedef struct qemu_info_t qemu_info_t;
enum qemu_plugin_op
{
    QEMU_PLUGIN_INLINE_ADD_U64
};

typedef void (*qemu_plugin_vcpu_tb_trans_cb_t) (qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
typedef void (*qemu_plugin_udata_cb_t) (qemu_plugin_id_t id, void* userdata);

void qemu_plugin_register_vcpu_tb_trans_cb (qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_inline (struct qemu_plugin_tb* tb, enum qemu_plugin_op op, void* ptr, uint64_t imm);
void qemu_plugin_register_atexit_cb (qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void* userdata);
size_t qemu_plugin_tb_n_insns (const struct qemu_plugin_tb* tb);

QEMU_PLUGIN_EXPORT int qemu_plugin_version = 1;

/* One counter for all threads: the inline add is not atomic, so a program that
   runs code on several threads at once is counted approximately. The programs
   measured process on one thread. */
static uint64_t executed;

static void onTranslation (qemu_plugin_id_t id, struct qemu_plugin_tb* tb)
{
    (void) id;
    /* Every execution of this block adds its length. */
    qemu_plugin_register_vcpu_tb_exec_inline (tb, QEMU_PLUGIN_INLINE_ADD_U64, &executed, qemu_plugin_tb_n_insns (tb));
}

static void onExit (qemu_plugin_id_t id, void* userdata)
{
    (void) id;
    (void) userdata;
    fprintf (stderr, "instructions: %llu\n", (unsigned long long) executed);
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install (qemu_plugin_id_t id, const qemu_info_t* info, int argc, char** argv)
{
    (void) info;
    (void) argc;
    (void) argv;
    qemu_plugin_register_vcpu_tb_trans_cb (id, onTranslation);
    qemu_plugin_register_atexit_cb (id, onExit, NULL);
    return 0;
}

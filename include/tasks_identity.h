// User identities of tasks and REBs (objects of the security extension,
// include/outside_wardex.h), and host path checks under them.
#pragma once
#include <cstdint>

#include "tasks_reb.h"

extern "C" {

// Signs a user on through the security extension and answers the
// identity. Texts are host-encoded; user and password both null ask for
// the process's own identity.
int32_t wtidhst(void **identity, const char *user, int32_t user_length, const char *password,
                int32_t password_length, const char *domain, int32_t domain_length);
// Makes an identity from a credential of the extension and gives it to the REB.
int32_t wtidadd(REB *reb, const void *credential);
// Gives the identity to the task (1: the running task).
int32_t wtidtst(void *task, void *identity);
// The task's own identity (1: the running task).
int32_t wtidtgt(void *task, void **identity);
// The identity that governs the REB: up the REB chain, then up the task tree.
int32_t wtidget(REB *reb, void *ignored, void **identity);
// Releases an identity through its own release operation.
int32_t wtidfre(void *identity);

// 0 when the identity governing the REB may access the path (mode 1 read,
// 2 write), else the security extension's answer; checks of all tasks are
// serialised on the task manager's second semaphore.
int32_t htchauth(const char *path, int32_t length, int32_t mode, REB *reb);
int32_t htexperm(const char *path, int32_t length, int32_t mode, void *identity, int32_t lock_state);

}  // extern "C"

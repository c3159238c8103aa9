// Supervisor entry points the start-up calls before their services are
// built go here, listed in include/pending.h; none at present.

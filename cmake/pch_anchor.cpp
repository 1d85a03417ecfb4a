// Holds the precompiled Qt headers the other targets reuse; it has no code of its own.

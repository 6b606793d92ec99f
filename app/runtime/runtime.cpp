// The application runtime library gets its first units with the runtime base.

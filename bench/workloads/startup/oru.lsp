; An empty program.

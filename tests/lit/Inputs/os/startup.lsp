(setq started "from LISPINIT")

(setq loaded 'yes)
(cons 1 2)
'done

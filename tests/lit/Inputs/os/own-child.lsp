(progn (setq p (pipe)) t)
(progn (setq early (fork)) (cond ((zerop early) (exit 7))) (close (cdr p)))
(eq (read (car p)) *eof*)
(system "sh" "-c" "sleep 1; exit 1")

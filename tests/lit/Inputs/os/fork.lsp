(progn (setq p (pipe)) t)
(progn (princ "once ") (setq pid (fork)) (cond ((zerop pid) (system "sh" "-c" "echo $PPID > child-pid") (princ pid (cdr p)) (princ " " (cdr p)) (exit 0))) t)
(progn (close (cdr p)) (read (car p)))
pid
(system "cat" "child-pid")
(> pid 0)

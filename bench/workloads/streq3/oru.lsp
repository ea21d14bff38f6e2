; Path matching: 10 patterns against 10 paths, 5000 rounds (500,000 tries, 11
; matches per round).
(setq patterns '("/usr/*" "/usr/+/lib" "/usr/*/lib" "/tmp/+" "/home/+/.ssh/*"
                 "lib+.so" "/etc/pass\\*" "/var/log/+.log" "/proc/+/status" "*.conf"))
(setq paths '("/usr/local/lib" "/usr/a/b/lib" "/tmp/a/b" "/tmp/x" "/home/ann/.ssh/id_rsa"
              "libc.so" "/etc/passwd" "/var/log/syslog.log" "/proc/1234/status" "/etc/app.conf"))
(defun count-matches ()
  (setq n 0) (setq ps patterns)
  (do-while ps
    (setq ss paths)
    (do-while ss (cond ((streq3 (car ps) (car ss)) (setq n (+ n 1)))) (setq ss (cdr ss)))
    (setq ps (cdr ps)))
  n)
(setq i 0)
(do-while (< i 4999) (count-matches) (setq i (+ i 1)))
(cond ((equal (count-matches) 11) t) (t (exit 1)))

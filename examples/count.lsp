#!/usr/bin/env oruscript
; count.lsp: the lines, words and characters of standard input, as the
; shell's wc counts them. A script for oruscript:
;   oruscript examples/count.lsp < notes.txt
;   oruscript examples/count.lsp -l -w < notes.txt    (only lines and words)
; -l, -w and -c choose the counts shown; with none, all three are shown.

(setq options (cdr command-line-args))
(setq known '("-l" "-w" "-c"))

; An option it does not know: say so on standard error, exit with status 2.
(defun check-options (rest)
  (cond ((null rest) t)
        ((member (car rest) known) (check-options (cdr rest)))
        (t (write *error-output* "count.lsp: unknown option " (car rest))
           (write-char 10 *error-output*)
           (exit 2))))

(check-options options)

(setq lines 0)
(setq words 0)
(setq chars 0)
(setq in-word nil)

; A blank, a tab or a line end ends a word.
(defun blank (c) (or (equal c 32) (equal c 9) (equal c 10)))

(defun count-char (c)
  (setq chars (+ chars 1))
  (cond ((equal c 10) (setq lines (+ lines 1))))
  (cond ((blank c) (setq in-word nil))
        ((null in-word) (setq in-word t) (setq words (+ words 1)))))

(setq c (read-char))
(do-while (null (eq c *eof*))
  (count-char c)
  (setq c (read-char)))

; Each count asked for, in the order lines, words, characters, with a
; blank between two.
(setq separator "")
(defun show (option count)
  (cond ((or (null options) (member option options))
         (princ separator)
         (princ count)
         (setq separator " "))))

(show "-l" lines)
(show "-w" words)
(show "-c" chars)
(write-char 10)

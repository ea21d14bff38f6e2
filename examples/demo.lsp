; A short tour of OruLisp: run it with
;   LISPINIT=examples/init.lsp build/orulisp < examples/demo.lsp

; Functions and recursion.
(defun fact (n) (cond ((< n 2) 1) (t (* n (fact (- n 1))))))
(fact 10)

; Dynamic scope: g sees the y of whoever called it.
(defun g () y)
(defun h (y) (g))
(h 42)

; Optional and rest parameters.
(defun f (a &optional (b (+ a 1)) &rest r) (cons a (cons b r)))
(f 1)
(f 1 5 6 7)

; Macros and backquote.
(defmacro unless (c &rest body) `(cond (,c nil) (t ,@body)))
(unless nil 'ran)

; Strings and the path matcher.
(setq path "/usr/local/lib/libc.so")
(split1 path "/")
(streq3 "/usr/+/lib/*" path)
(streq3 "/usr/+/libc.so" path)

; Property lists and slots through the class chain.
(put 'dog 'legs 4)
(put 'rex 'class 'dog)
(slot 'rex 'legs)

; Errors can be caught: the diagnostic still goes to standard error.
(catch 'error-tag (car 5))

; The reader hooks defined by the start-up file. A # that begins a line
; starts a comment (so a file may open with #!), hence the blank before it.
 #!(+ 1 2)
(apply #'cons '(1 2))

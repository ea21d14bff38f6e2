#!/usr/bin/env python3
"""A random OruLisp program, the same for the same seed, one form a line:
run_programs.py runs them as a transcript, and bench/compare/compare.sh
through two builds.

Functions of every parameter shape (plain, &rest, &optional, a name given
twice, a global as a parameter) are called with right and wrong numbers of
arguments, from nested builtin calls, through apply and eval, inside catch
and throw, with ccr of parameters and functions, move into parameters, and
the trace and extensions switched on and off. Functions call only functions
defined before them, and the one recursive function stops within 20 levels,
so every program ends, whatever the stack guard's depth.

    python3 programs.py SEED
"""
import random, sys

GLOBALS = ['a', 'b', 'c', 'x', 'y']
PARAMS = ['p', 'q', 'r', 's', 'u']
ATOMS = ['1', '2', '0', '5', '9', '-3', '32767', '2147483647', '1.5', '"s"', '"long string"', 'nil', 't', "'k", "'(1 2)", "'(a . b)", "'x"]
B1 = ['car', 'cdr', 'atom', 'null', 'ccr', 'consp', 'numberp', 'symbolp', 'cadr', 'integerp']
B2 = ['cons', 'eq', 'equal', '+', '-', '*', '<', '>', 'member', 'nth', 'get']

class ProgramGenerator:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.funs = []  # (name, min_args, max_args)

    def pick(self, xs):
        return self.r.choice(xs)

    def function_names(self):
        return [name for name, _, _ in self.funs]

    def expr(self, depth, scope):
        r = self.r
        if depth <= 0 or r.random() < 0.25:
            k = r.random()
            if k < 0.45 and scope: return self.pick(scope)
            if k < 0.65: return self.pick(GLOBALS)
            return self.pick(ATOMS)
        k = r.random()
        d = depth - 1
        if k < 0.2: return f'({self.pick(B1)} {self.expr(d, scope)})'
        if k < 0.32: return f'({self.pick(["+", "-", "*", "<", ">"])} {self.num(d, scope)} {self.num(d, scope)})'
        if k < 0.42: return f'({self.pick(B2)} {self.expr(d, scope)} {self.expr(d, scope)})'
        if k < 0.44: return f"(put {self.pick(GLOBALS + ['(quote k)'])} 'pk {self.expr(d, scope)})"
        if k < 0.62 and self.funs:
            name, lo, hi = self.pick(self.funs)
            n = r.randint(max(0, lo - 1), hi + 1) if r.random() < 0.15 else r.randint(lo, hi)
            return '(' + ' '.join([name] + [self.expr(d, scope) for _ in range(n)]) + ')'
        if k < 0.67:
            return f'(cond ({self.expr(d, scope)} {self.expr(d, scope)}) (t {self.expr(d, scope)}))'
        if k < 0.72:
            return f'(setq {self.pick(scope + GLOBALS)} {self.expr(d, scope)})'
        if k < 0.75: return f'(progn {self.expr(d, scope)} {self.expr(d, scope)})'
        if k < 0.79: return f"(catch 'tg {self.expr(d, scope)})"
        if k < 0.82: return f"(throw 'tg {self.expr(d, scope)})"
        if k < 0.84: return f"(ccr '{self.pick(scope + GLOBALS)})"
        if k < 0.86: return f"(list {self.expr(d, scope)} {self.expr(d, scope)} {self.expr(d, scope)})"
        if k < 0.875 and scope: return f"(move {self.pick(scope)} {self.expr(d, scope)})"
        if k < 0.88: return f"(error {self.expr(d, scope)})"
        if k < 0.90: return f"(ccr (quote {self.pick(['car', 'cond', 'quote', 'cons'] + self.function_names())}))"
        if k < 0.92: return f"(apply {self.pick(['car', 'cons', 'list'] + self.function_names())} (list {self.expr(d, scope)} {self.expr(d, scope)}))"
        if k < 0.94: return f"(eval (quote {self.expr(d, scope)}))"
        if k < 0.95:  # i is nobody's parameter or target: the loop ends
            return f"(progn (setq i 0) (do-while (< i 3) {self.expr(d, scope)} (setq i (+ i 1))))"
        if k < 0.96: return f"((lambda (p q) {self.expr(d, ['p', 'q'])}) {self.expr(d, scope)} {self.expr(d, scope)})"
        return f"(quote {self.expr(d, scope)})"

    def num(self, depth, scope):
        r = self.r
        if depth <= 0 or r.random() < 0.4:
            return self.pick(scope + ['1', '2', '7']) if scope and r.random() < 0.6 else self.pick(['1', '2', '7', '-1', '1000000', '2147483647'])
        if r.random() < 0.2 and self.funs:
            return self.expr(depth, scope)
        return f'({self.pick(["+", "-", "*"])} {self.num(depth - 1, scope)} {self.num(depth - 1, scope)})'

    def params(self):
        r = self.r
        shape = r.random()
        if shape < 0.6:
            n = r.randint(0, 5)
            ps = PARAMS[:n]
            return ps, ' '.join(ps), n, n
        if shape < 0.75:
            n = r.randint(0, 3)
            ps = PARAMS[:n] + ['&rest', 'u']
            return PARAMS[:n] + ['u'], ' '.join(ps), n, n + 3
        if shape < 0.85:
            return ['p', 'q'], 'p &optional (q 7)', 1, 2
        if shape < 0.9:
            return ['p'], 'p p', 2, 2
        if shape < 0.95:
            return ['x', 'p'], 'x p', 2, 2  # a global as a parameter
        return ['p'], 'p &rest p', 1, 3

    def defun(self, i):
        scope, text, lo, hi = self.params()
        name = f'f{i}'
        body = ' '.join(self.expr(3, scope) for _ in range(self.r.choice([1, 1, 1, 2])))
        self.funs.append((name, lo, hi))
        return f'(defun {name} ({text}) {body})'

    def forms(self):
        out = ['(defun list (&rest l) l)']
        for g in GLOBALS:
            out.append(f'(setq {g} {self.pick(ATOMS)})')
        out.append("(setq a (list 1 2 3))")
        # a bounded recursion
        out.append('(defun rec (n v) (cond ((< n 1) v) ((> n 20) v) (t (cons n (rec (- n 1) v)))))')
        self.funs.append(('rec', 2, 2))
        for i in range(self.r.randint(3, 8)):
            out.append(self.defun(i))
            for _ in range(self.r.randint(1, 4)):
                out.append(self.expr(4, []))
        for _ in range(self.r.randint(5, 15)):
            k = self.r.random()
            if k < 0.03: out.append('(dump 1)')
            elif k < 0.06: out.append('(dump 0)')
            elif k < 0.07: out.append('(extensions t)')
            elif k < 0.09: out.append('(extensions nil)')
            else: out.append(self.expr(4, []))
        out.append('(dump 0)')
        out.append('(ccr a)')
        return out


def program_forms(seed):
    return ProgramGenerator(seed).forms()


if __name__ == '__main__':
    sys.stdout.write(''.join(form + '\n' for form in program_forms(int(sys.argv[1]))))

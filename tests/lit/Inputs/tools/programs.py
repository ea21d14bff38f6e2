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
so every program ends, whatever the stack guard's depth. The second half
(RunningCodeGenerator) rewrites code while it runs.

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


# ---------------------------------------------------------------- running code
# The second half of every program: functions that look at their own code
# with ccr and rewrite it (move, put, remprop, redefinition) while they run,
# at every depth of their recursion, with errors and throws caught at other
# depths, and prints that show what each unwind left bound and held.
#
# Every such function recurses on its first parameter n alone, as
# (cond ((< n 1) ...) ((> n CAP) ...) [extra clause] (t ... (f (- n 1) ...) ...)),
# and otherwise calls only functions defined before it, with n 0 or 1. No
# rewrite touches the first two clauses nor puts a call into code that could
# reach a later function or the function itself with n above 0; a clause put
# in anywhere has a true test. So every program still ends, far below the
# stack guard, however its code has been rewritten.

CODE_VARS = ['p', 'q', 'r', 's']
START = 5     # the largest n a top-level call starts with
CAP = 30      # a larger n ends at once
DEEP = 3000   # the deepest recursion: under 40% of the guard's depth in the sanitizer build


def sx(x):
    """An s-expression held as nested Python lists, as one line of text."""
    return '(' + ' '.join(sx(e) for e in x) + ')' if isinstance(x, list) else x


def q(x):
    return ['quote', x]


def when_depth(k, *forms):
    return ['cond', [['equal', 'n', str(k)], *forms]]


class CodeFn:
    """A function of the second half, and forms that reach the cells of its
    code through its value (lambda params pre... (cond ...) post...)."""

    def __init__(self, name, params, scope, lo, hi, constant):
        self.name, self.params, self.scope, self.lo, self.hi = name, params, scope, lo, hi
        self.constant = constant  # a parameter that the body makes a constant, or None
        self.pre = self.post = 0
        self.extra = False
        self.rewritable = False  # its code may change shape: probes go through cc

    def cond(self):
        return ['nth', str(2 + self.pre), self.name]

    def clause(self, j):
        return ['nth', str(1 + j), self.cond()]

    def step(self):
        return 3 if self.extra else 2

    def cells(self):
        body = ['cdr', ['cdr', self.name]]
        cells = [['car', ['cdr', self.name]], body, self.cond(), ['cdr', self.cond()],
                 self.clause(0), ['cdr', self.clause(0)], self.clause(self.step()), ['cdr', self.clause(self.step())]]
        cells += [['nth', str(2 + i), self.name] for i in range(self.pre + 1 + self.post)]
        if self.extra: cells += [self.clause(2), ['cdr', self.clause(2)]]
        return cells

    def move_targets(self):  # (cell, what may replace it)
        targets = [(['nth', str(2 + i), self.name], 'form') for i in range(self.pre + 1 + self.post)]
        targets += [(self.clause(self.step()), 'clause'), (['cdr', ['cdr', self.name]], 'forms'),
                    (['cdr', self.clause(self.step())], 'forms')]
        if self.extra: targets.append((self.clause(2), 'clause'))
        return targets

    def list_cells(self):  # lists whose elements after the first are all pairs
        cells = [['cdr', ['cdr', self.name]], self.cond(), self.clause(self.step()), ['cdr', self.clause(self.step())]]
        if self.extra: cells.append(self.clause(2))
        return cells


class RunningCodeGenerator:
    def __init__(self, r):
        self.r = r
        self.fns = []      # CodeFn, in the order defined
        self.macros = []   # (name, CodeFn it expands into a call of)
        self.fexprs = []
        self.labels = 0
        self.constants = 0
        self.traced = False

    def pick(self, xs):
        return self.r.choice(xs)

    def chance(self, p):
        return self.r.random() < p

    def label(self):
        self.labels += 1
        return f'L{self.labels}'

    def depth(self):
        return self.r.randint(0, START)

    # -------------------------------------------------------------- forms
    def value(self, scope):
        """A form that neither fails nor calls a function of this half."""
        k = self.r.random()
        if k < 0.3 and scope: return self.pick(scope)
        if k < 0.5: return self.pick(['1', '7', '-2', '"str"', '"longer string"', 'nil', 't'])
        if k < 0.7: return q(self.pick([['a', 'b'], 'sym', ['x', '.', 'y'], ['1', ['2']]]))
        if k < 0.85: return ['list', 'n'] + ([self.pick(scope)] if scope else [])
        return ['cons', self.pick(['1', q('k')]), self.pick(scope) if scope else 'nil']

    def args(self, fn, scope, exact=False):
        n = self.r.randint(fn.lo, fn.hi)
        if not exact and self.chance(0.08): n = self.pick([fn.lo - 1, fn.hi + 1])
        return [self.value(scope) for _ in range(max(n - 1, 0))], n

    def call(self, fn, n_form, scope, exact=False):
        rest, count = self.args(fn, scope, exact)
        return [fn.name] + ([n_form] + rest if count > 0 else [])

    def lower_call(self, fn, scope, late=False):
        """A call of a function defined before fn, of a macro or fexpr that
        calls one, with n 0, or 1 where fn recurses no more (late): an unwind
        out of the call leaves n as the call set it, and a caught one would
        let fn recurse from 1 again and again."""
        lower = self.fns[:self.fns.index(fn)] if fn in self.fns else self.fns
        macros = [m for m in self.macros if m[1] in lower]
        n_form = self.pick(['0', '1']) if late else '0'
        if macros and self.chance(0.3):
            name, target = self.pick(macros)
            return [name, n_form] + self.args(target, scope, exact=True)[0]
        fexprs = [f for f in self.fexprs if f[1] in lower]
        if fexprs and self.chance(0.2):
            name, target = self.pick(fexprs)
            return [name, self.call(target, n_form, scope), self.value(scope)]
        if not lower: return self.value(scope)
        return self.call(self.pick(lower), n_form, scope)

    def fault(self, scope, k):
        """An error or a throw at depth k, a value elsewhere."""
        lab = q(self.label())
        shown = ['n'] + scope[:2]
        hit = ['error', lab] + shown if self.chance(0.6) else ['throw', q('tg'), ['list', lab] + shown]
        return ['cond', [['equal', 'n', str(k)], hit], ['t', self.value(scope)]]

    def probe(self, fn, scope):
        items = [q(self.label()), 'n'] + [self.probe_item(fn, scope) for _ in range(self.r.randint(1, 3))]
        return ['prin1', ['list'] + items]

    def probe_item(self, fn, scope):
        f = self.pick(self.fns) if self.fns and self.chance(0.25) else fn
        k = self.r.random()
        if k < 0.15: return ['ccr', q(f.name)]
        if k < 0.3: return ['ccr', f.name]
        if k < 0.4 and scope: return ['cc', self.pick(scope)]
        if k < 0.45: return ['ccr', q(self.pick(scope + ['n']))]
        if k < 0.5: return ['ccr', q(['quoted', 'code'])]
        return ['cc' if f.rewritable else 'ccr', self.pick(f.cells())]

    def replacement(self, fn, kind):
        def form():
            lab = q(self.label())
            return self.pick([lab, ['prin1', ['list', lab, 'n']], ['list', lab] + fn.scope[:2], self.lower_call(fn, fn.scope)])
        if kind == 'form': return form()
        if kind == 'clause': return ['t', form()]  # a true test: it ends the recursion wherever it lands
        return [form(), form()]

    def rewrite(self, fn):
        """move, put or remprop on the code of fn (a function that is running
        or has run), shown by prin1."""
        k = self.r.random()
        if k < 0.45:
            cell, kind = self.pick(fn.move_targets())
            return ['prin1', ['move', cell, q(self.replacement(fn, kind))]]
        if k < 0.75:
            key, value = self.pick([('quote', [self.label()]), ('list', ['1', q('a')]), ('prin1', [q(self.label())]),
                                    ('cond', [['t', q(self.label())]])])
            return ['prin1', ['put', self.pick(fn.list_cells()), q(key), q(value)]]
        keys = ['quote', 'list', 'prin1', 'cond', 'catch', 't', 'defun', 'move', fn.name] + [f.name for f in self.fns]
        target = self.pick(fn.list_cells() + [fn.name])
        return ['prin1', ['remprop', target, q(self.pick(keys))]]

    def redefinition(self, fn):
        body = self.body(fn, nested=True)
        if self.chance(0.7): return ['defun', fn.name, fn.params] + body
        return ['setq', fn.name, q(['lambda', fn.params] + body)]

    def action(self, fn, nested, late=False):
        """A form of fn's body; late where fn recurses no more after it."""
        scope = fn.scope
        k = self.r.random()
        if k < 0.3: return self.probe(fn, scope)
        if k < 0.42: return self.fault(scope, self.depth())
        lower = self.fns[:self.fns.index(fn)] if fn in self.fns else self.fns
        targets = [f for f in lower + [fn] if f.rewritable]
        if k < 0.54 and targets:
            target = self.pick(targets)
            return when_depth(self.depth(), self.rewrite(target)) if self.chance(0.6) else self.rewrite(target)
        if k < 0.6 and not nested: return when_depth(self.depth(), self.redefinition(fn))
        if k < 0.64:
            self.traced = True
            return ['progn', ['dump', '1'], ['ccr', q(fn.name)], ['dump', '0']]
        if k < 0.8:
            call = self.lower_call(fn, scope, late)
            return ['catch', q(self.pick(['error-tag', 'tg'])), call] if self.chance(0.4) else call
        if k < 0.86 and scope: return ['setq', self.pick(scope), self.value(scope)]
        if k < 0.93: return ['catch', q('error-tag'), self.action(fn, nested, late), self.probe(fn, scope)]
        return ['progn', self.probe(fn, scope), self.action(fn, nested, late)]

    def recursion(self, fn):
        rest, count = self.args(fn, fn.scope)
        call = [fn.name] + ([['-', 'n', '1']] + rest if count > 0 else [])
        k = self.r.random()
        if k < 0.4: return call
        if k < 0.5: return ['apply', fn.name, ['list'] + call[1:]]
        if k < 0.6: return ['recur'] + call
        if k < 0.65: return ['dfcall'] + call
        if k < 0.7: return ['eval', q(call)]
        lab = q(self.label())
        caught = ['prin1', ['list', lab, ['catch', q(self.pick(['error-tag', 'tg'])), call], 'n'] + fn.scope]
        return ['cond', [['equal', 'n', str(self.depth())], caught], ['t', call]]

    def body(self, fn, nested):
        def actions(lo, hi, late=False):
            return [self.action(fn, nested, late) for _ in range(self.r.randint(lo, hi))]
        pre = actions(fn.pre, fn.pre)
        post = actions(fn.post, fn.post, late=True)
        base = [['<', 'n', '1']] + actions(0, 1, late=True) + [self.pick([['list', 'n'] + fn.scope, self.probe(fn, fn.scope)])]
        clauses = [base, [['>', 'n', str(CAP)], q('cap')]]
        if fn.extra:
            test = self.pick([['equal', 'n', str(self.depth())], ['progn', self.probe(fn, fn.scope), 'nil'],
                              self.fault(fn.scope, self.depth())])
            clauses.append([test] + actions(1, 2, late=True))
        step = ['t'] + actions(0, 2)
        if fn.constant and not nested:
            step.append(when_depth(self.depth(), ['defconstant', fn.constant, 'n']))
        clauses.append(step + [self.recursion(fn)] + actions(0, 1, late=True))
        return pre + [['cond'] + clauses] + post

    def default(self, scope):
        return self.pick(['7', ['list', 'n'] + scope[-1:], self.fault(scope, self.depth()), ['ccr', q('n')]])

    def shape(self, name):
        """A parameter list after n: plain, &optional with and without
        defaults, &rest, a name given twice, a global, a name made constant."""
        k = self.r.random()
        constant = None
        if k < 0.35:
            m = self.r.randint(0, 3)
            params, scope, lo, hi = ['n'] + CODE_VARS[:m], CODE_VARS[:m], m + 1, m + 1
        elif k < 0.45: params, scope, lo, hi = ['n', 'p', '&optional', 'q'], ['p', 'q'], 2, 3
        elif k < 0.55: params, scope, lo, hi = ['n', '&optional', ['p', self.default([])], ['q', self.default(['p'])]], ['p', 'q'], 1, 3
        elif k < 0.62: params, scope, lo, hi = ['n', 'p', '&optional', ['q', self.default(['p'])], '&rest', 'r'], ['p', 'q', 'r'], 2, 5
        elif k < 0.68: params, scope, lo, hi = ['n', '&rest', 'r'], ['r'], 1, 4
        elif k < 0.73: params, scope, lo, hi = ['n', 'p', 'p'], ['p'], 3, 3
        elif k < 0.77: params, scope, lo, hi = ['n', 'p', '&rest', 'p'], ['p'], 2, 4
        elif k < 0.81: params, scope, lo, hi = ['n', '&optional', ['p', '1'], ['p', self.default(['p'])]], ['p'], 1, 3
        elif k < 0.9:
            g = self.pick(['gv0', 'gv1'])
            params, scope, lo, hi = ['n', g, 'p'], [g, 'p'], 3, 3
        else:
            constant = f'c{self.constants}'
            self.constants += 1
            tail = self.pick([['q'], ['&optional', 'q']])
            params, scope, lo, hi = ['n', 'p', constant] + tail, ['p', constant, 'q'], 3 if tail[0] == '&optional' else 4, 4
        fn = CodeFn(name, params, scope, lo, hi, constant)
        fn.pre, fn.post = self.r.choice([0, 0, 1, 2]), self.r.choice([0, 0, 1])
        fn.extra = self.chance(0.5)
        fn.rewritable = self.chance(0.5)
        return fn

    # -------------------------------------------------------------- top level
    def helpers(self):
        return ['(defun cc (x) (cond ((null x) (quote none)) (t (ccr x))))',
                '(defmacro recur (f &rest args) (cons f args))',
                '(df dfcall (f &rest args) (eval (cons f args)))']

    def macro(self):
        name = f'm{len(self.macros)}'
        target = self.pick(self.fns)
        expand = ['cons', q(target.name), ['cons', 'a', 'b']]
        k = self.r.random()
        if k < 0.4:
            body = [expand]
        elif k < 0.7:
            body = [['cond', [['equal', ['eval', 'a'], str(self.r.randint(0, 1))], ['error', q(self.label()), 'a', 'b']], ['t', expand]]]
        else:
            body = [['prin1', ['list', q(self.label()), ['ccr', name], ['cc', 'b'], ['ccr', q(target.name)]]],
                    ['list', q('cond'), ['list', ['list', q('equal'), 'a', str(self.r.randint(0, 1))],
                                         ['list', q('throw'), q(q('tg')), 'a']], ['list', q('t'), expand]]]
        self.macros.append((name, target))
        return sx(['defmacro', name, ['a', '&rest', 'b']] + body)

    def fexpr(self):
        name = f'q{len(self.fexprs)}'
        target = self.pick(self.fns)
        lab = q(self.label())
        body = [['prin1', ['list', lab, ['ccr', name], ['cc', 'a']]],
                ['cond', [['equal', 'n', str(self.depth())], self.pick([['error', lab, 'a'], ['throw', q('tg'), 'b']])],
                         ['t', ['list', ['eval', 'a'], 'b']]]]
        self.fexprs.append((name, target))
        return sx(['df', name, ['a', '&optional', 'b']] + body)

    def top_call(self, fn):
        call = self.call(fn, str(self.depth()), [])
        if self.chance(0.15): call = ['apply', fn.name, ['list'] + call[1:]]
        k = self.r.random()
        if k < 0.4: return ['catch', q('error-tag'), call]
        if k < 0.55: return ['catch', q('tg'), call]
        if k < 0.65: return ['catch', q('error-tag'), ['catch', q('tg'), call]]
        return call

    def after(self):
        """What an unwind left: parameters keep their last values, and the
        values they had before lose the saved bindings' holds."""
        return sx(['list', 'n', 'p', 'q', 'r', 'gv0', 'gv1'] + [['ccr', f'keep{v}'] for v in CODE_VARS + ['gv0', 'gv1']])

    def untrace(self):
        """Once a body switches the trace on, a rewrite or an unwind may
        leave it on: it goes off after every call."""
        return ['(dump 0)'] if self.traced else []

    def deep(self):
        name = f'd{len(self.fns)}'
        params = self.pick([['n', 'p'], ['n', '&optional', ['p', '1']]])
        lab = q(self.label())
        bottom = ['list', lab, ['ccr', name], ['ccr', q(name)], ['ccr', ['cdr', ['cdr', name]]], ['cc', 'p']]
        if self.chance(0.5):
            bottom = self.pick([['error', lab, bottom], ['throw', q('tg'), bottom]])
        step = [name, ['-', 'n', '1'], self.pick(['p', ['list', 'n']])]
        if self.chance(0.3): step = ['recur'] + step
        out = [sx(['defun', name, params, ['cond', [['<', 'n', '1'], bottom], [['>', 'n', '5000'], q('cap')], ['t', step]]])]
        depth = self.r.randint(DEEP // 4, DEEP)
        out.append(sx(['catch', q('error-tag'), ['catch', q('tg'), [name, str(depth), ['list', q('d0')]]]]))
        out.append(self.after())
        out.append(sx(['list', ['ccr', name], ['ccr', q(name)]]))
        return out

    def forms(self):
        out = ['(dump 0)', '(extensions nil)', '(setq n 0)'] + self.helpers()
        for v in CODE_VARS + ['gv0', 'gv1']:
            out.append(sx(['setq', v, ['list', q(v + '0'), '0']]))
            out.append(f'(setq keep{v} {v})')
        for i in range(self.r.randint(3, 6)):
            if self.fns and self.chance(0.4): out.append(self.macro())
            if self.fns and self.chance(0.3): out.append(self.fexpr())
            fn = self.shape(f'g{i}')
            out.append(sx(['defun', fn.name, fn.params] + self.body(fn, nested=False)))
            self.fns.append(fn)
            for _ in range(self.r.randint(1, 3)):
                out.append(sx(self.top_call(fn)))
                out += self.untrace()
                out.append(self.after())
            rewritable = [f for f in self.fns if f.rewritable]
            if rewritable and self.chance(0.5):
                out.append(sx(self.rewrite(self.pick(rewritable))))
            out.append(sx(['list'] + [self.probe_item(fn, []) for _ in range(3)]))
        if self.chance(0.6): out += ['(dump 0)'] + self.deep()
        for fn in self.fns:
            out.append(sx(self.top_call(fn)))
            out += self.untrace()
            out.append(sx(['list', q(fn.name), ['ccr', q(fn.name)], ['ccr', fn.name], self.probe_item(fn, [])]))
        out.append(self.after())
        return out


def program_forms(seed):
    generator = ProgramGenerator(seed)
    return generator.forms() + RunningCodeGenerator(generator.r).forms()


if __name__ == '__main__':
    sys.stdout.write(''.join(form + '\n' for form in program_forms(int(sys.argv[1]))))

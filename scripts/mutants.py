"""The mutants that scripts/mutate.py plants, one at a time: small plausible
bugs in every module and both tools. Each pattern must occur exactly once in
its file; keep patterns short but specific, so that a move of the code around
them does not make them stale. A mutant that cannot change behaviour carries
the reason in `equivalent` and is not run (unless --run-equivalent)."""
from typing import NamedTuple, Optional


class Mutant(NamedTuple):
    name: str
    file: str
    pattern: str
    replacement: str
    description: str
    equivalent: Optional[str] = None


EVAL = "interp/eval.cpp"
CELL = "interp/cell.h"
COMMN = "interp/commn.cpp"
GC = "interp/gc.cpp"
SYMTAB = "interp/symtab.cpp"
LEX = "interp/lex.cpp"
PARSE = "interp/parse.cpp"
PRINT = "interp/print.cpp"
MATH = "interp/math.cpp"
UNIX = "interp/unix.cpp"
IPC = "interp/ipc.cpp"
LISP = "interp/lisp.cpp"
ORU = "tools/oru.cpp"
ORUD = "tools/orud.cpp"

MUTANTS = [
    # ---------------------------------------------------------------- eval
    Mutant("eval-while-test-hold", EVAL,
           "        throw;\n      }\n      release(test);\n    }\n", "        throw;\n      }\n    }\n",
           "do-while keeps its hold on each test value"),
    Mutant("eval-until-result-hold", EVAL,
           "    release(result);\n    if (test != nil())", "    if (test != nil())",
           "do-until keeps its hold on the previous body value"),
    Mutant("eval-cond-test-hold", EVAL,
           "    release(test);\n    return result;\n", "    return result;\n",
           "cond keeps its hold on the value of a clause's test"),
    Mutant("eval-refused-rehold", EVAL,
           "abandon_bound_call<kRest>(call, refused + 1);", "abandon_bound_call<kRest>(call, refused);",
           "a refused restore holds the refused parameter's previous value once more"),
    Mutant("eval-restore-order", EVAL,
           "for (int i = call.params - 1; i >= 0; i--) {  // the saved list's own order",
           "for (int i = 0; i < call.params; i++) {  // the saved list's own order",
           "parameters restored first to last instead of in the saved list's order"),
    Mutant("eval-optional-default", EVAL,
           "set(var, is_pair(param) ? eval(car(cdr_(param))) : nil());", "set(var, nil());",
           "an &optional parameter ignores its default"),
    Mutant("eval-too-many-args", EVAL,
           'if (a != nil()) c_error("setlis: too many args in function", a);', "",
           "surplus arguments are not reported"),
    Mutant("eval-macro-no-eval", EVAL,
           "result = hold(eval(expansion));", "result = hold(expansion);",
           "a macro call returns its expansion unevaluated"),
    Mutant("eval-release-args-shared", EVAL,
           "if (!is_pair(p) || p->count > 1) {", "if (!is_pair(p) || p->count > 2) {",
           "an argument pair held twice goes back to the pool"),
    Mutant("eval-dump-any", EVAL,
           "if (n == 0 || n == 1) current_lcb()->trace = n;", "if (n >= 0) current_lcb()->trace = n;",
           "dump with 2 switches the trace on"),
    Mutant("eval-direct-car-nil", EVAL,
           "    if (a == nil()) return a;\n", "    if (a == nil()) return nullptr;\n",
           "the direct car and cdr of nil leave it to the full call",
           equivalent="the full call of car or cdr answers nil for nil, with the same counts"),
    # ---------------------------------------------------------------- cell.h
    Mutant("cell-purge-quick-saturated", CELL,
           "    if (c->count < COUNT_MAX) c->count--;", "    c->count--;",
           "purge_quick lowers a saturated count"),
    Mutant("cell-count-up-unbounded", CELL,
           "  if (c->count < COUNT_MAX) c->count++;", "  c->count++;",
           "a count goes past COUNT_MAX and wraps"),
    Mutant("cell-watermark-le", CELL,
           "if (l->free_count < l->lowest_watermark) l->lowest_watermark",
           "if (l->free_count <= l->lowest_watermark) l->lowest_watermark",
           "the watermark is also set when the free count equals it",
           equivalent="setting the watermark to the value it already has changes nothing"),
    # ---------------------------------------------------------------- commn
    Mutant("commn-nth-off-by-one", COMMN,
           "for (int i = 0; i < n && list != nil(); i++)", "for (int i = 0; i <= n && list != nil(); i++)",
           "nth counts from 1"),
    Mutant("commn-equal-length", COMMN,
           "  if (n != string_length(b)) return false;\n", "",
           "equal compares strings up to the first one's length"),
    Mutant("commn-circular-found", COMMN,
           "    if (x == p) return 1;", "    if (x == p) return 0;",
           "c_circularp misses the target itself"),
    Mutant("commn-replace-cdr-hold", COMMN,
           "    reference(cdr_(target));\n", "",
           "c_replace does not count the target's new cdr"),
    Mutant("commn-short-string", COMMN,
           "  if (length <= 3) {", "  if (length < 3) {",
           "a three-byte string takes a heap block"),
    # ---------------------------------------------------------------- gc
    Mutant("gc-reference-held-pair", GC,
           "if (!is_pair(x) || x->count > 0) {  // an atom, or a pair already held",
           "if (!is_pair(x) || x->count > 1) {  // an atom, or a pair already held",
           "reference adopts the parts of a pair held once again"),
    Mutant("gc-dereference-temporary", GC,
           "if (!is_pair(x) || x->count != 1) {", "if (!is_pair(x) || x->count > 1) {",
           "dereference of a temporary pair drops its parts' counts"),
    Mutant("gc-purge-part-held-once", GC,
           "  if (part->count > 1) {\n    count_down(part);", "  if (part->count >= 1) {\n    count_down(part);",
           "purge only lowers a part held once instead of freeing it"),
    Mutant("gc-erase-held", GC,
           "if (x->count > 0) return &l->nil_cell;", "if (x->count > 1) return &l->nil_cell;",
           "erase frees a cell held once"),
    # ---------------------------------------------------------------- symtab
    Mutant("symtab-set-purge-first", SYMTAB,
           "  reference_quick(value);\n  purge_quick(car_(ident));",
           "  purge_quick(car_(ident));\n  reference_quick(value);",
           "set drops the old value before holding the new one"),
    Mutant("symtab-hash-unsigned", SYMTAB,
           "h ^= static_cast<signed char>(bytes[i]);", "h ^= static_cast<unsigned char>(bytes[i]);",
           "hashstr takes bytes as unsigned"),
    Mutant("symtab-putprop-old-value", SYMTAB,
           "    purge(cdr_(entry));\n", "",
           "putprop over an existing key keeps the old value held"),
    Mutant("symtab-remprop-unlink", SYMTAB,
           "  set_cdr(prev, cdr_(l));\n", "",
           "remprop frees the entry without unlinking it"),
    # ---------------------------------------------------------------- lex
    Mutant("lex-hex-letter", LEX,
           "value = ch - 'a' + 10;", "value = ch - 'a' + 11;",
           "hexadecimal a to f read one too high"),
    Mutant("lex-leading-zero", LEX,
           "  return 8;\n", "  return 10;\n",
           "a leading zero is not octal"),
    Mutant("lex-escape-n", LEX,
           "case 'n': return '\\n';", "case 'n': return 'n';",
           "\\n in a string is an n"),
    Mutant("lex-line-count", LEX,
           "case '\\n': case '\\f': lcb->line++; return nullptr;", "case '\\n': case '\\f': return nullptr;",
           "the line counter never moves"),
    # ---------------------------------------------------------------- parse
    Mutant("parse-quote-prefix", PARSE,
           "if (token == lcb->quote_prefix) return lcb->quote;",
           "if (token == lcb->quote_prefix) return lcb->function;",
           "' reads as function"),
    Mutant("parse-splice-hold", PARSE,
           "    purge(tail);\n    purge(spliced);\n    dereference(joined);", "    purge(tail);\n    dereference(spliced);\n    dereference(joined);",
           "backquote keeps the spliced list's cells"),
    Mutant("parse-close-stdin", PARSE,
           "stream == stdin || stream == stdout", "stream == stdout",
           "close lets standard input be closed"),
    # ---------------------------------------------------------------- print
    Mutant("print-prefix-any-length", PRINT,
           "return single_form(form) == t() ? p.prefix : nullptr;", "return p.prefix;",
           "(quote a b) prints as 'a"),
    Mutant("print-dotted", PRINT,
           'fputs(" . ", f);', 'fputs(" ", f);',
           "a dotted tail prints as one more element"),
    Mutant("print-escape-backslash", PRINT,
           "*text == '\"' || *text == '\\\\') return 1;", "*text == '\"') return 1;",
           "a string with a backslash prints unquoted in prin1 mode"),
    # ---------------------------------------------------------------- math
    Mutant("math-quotient-inexact", MATH,
           "  if (x % y != 0) return float_result(static_cast<Wide>(x) / y);\n", "",
           "(/ 7 2) truncates to 3"),
    Mutant("math-remainder-minus-one", MATH,
           "  if (y == -1) return newicell(0);", "",
           "remainder by -1 of the most negative FIXNUM traps"),
    Mutant("math-lessp-le", MATH,
           "return truth(compare_numbers(args) < 0);", "return truth(compare_numbers(args) <= 0);",
           "< holds for equal numbers (the full call)"),
    Mutant("math-direct-lessp-le", MATH,
           "if (fn == lessp) return truth(x < y);", "if (fn == lessp) return truth(x <= y);",
           "< holds for equal FIXNUMs (the direct call)"),
    Mutant("math-plus-last-slash", MATH,
           "if (last) return rest_has_slash() ? Step::FAILED : Step::MATCHED;", "if (last) return Step::MATCHED;",
           "a final + matches across /"),
    Mutant("math-star-retry", MATH,
           "star_at_ + 1 < subject_end_", "star_at_ + 2 < subject_end_",
           "a * gives up one byte early"),
    Mutant("math-split-keep-empty", MATH,
           "if (keep_empty || i > start)", "if (i > start)",
           "split drops empty fields like split1"),
    Mutant("math-substring-end-clamp", MATH,
           "  if (end < start) end = start;\n", "",
           "substring does not clamp an end before the start",
           equivalent="newscell makes a negative length 0: the result is the same empty string"),
    # ---------------------------------------------------------------- unix
    Mutant("unix-open-output-append", UNIX,
           'lookup(":output")) == t()) return "w";', 'lookup(":output")) == t()) return "a";',
           "open for :output appends instead of truncating"),
    Mutant("unix-getenv-unset", UNIX,
           "  if (value == nullptr) return nil();", '  if (value == nullptr) return newscell("", 0);',
           "getenv of an unset variable gives the empty string"),
    Mutant("unix-system-max-args", UNIX,
           "constexpr int SYSTEM_MAX_ARGS = 20;", "constexpr int SYSTEM_MAX_ARGS = 19;",
           "system passes one word fewer"),
    Mutant("unix-difftime-reset", UNIX,
           "  last_time = now;\n", "",
           "get-diff-time counts from the start, not from its last call"),
    # ---------------------------------------------------------------- ipc
    Mutant("ipc-pipe-swapped", IPC,
           "return cons(newocell(reader), newocell(writer));", "return cons(newocell(writer), newocell(reader));",
           "pipe gives (writer . reader)"),
    Mutant("ipc-semop-flags", IPC,
           "operation.sem_flg = static_cast<short>(int_arg(3, args));", "operation.sem_flg = 0;",
           "semop ignores its flags"),
    # ---------------------------------------------------------------- lisp
    Mutant("lisp-args-no-name", LISP,
           "for (int i = argc - 1; i >= 0; i--)", "for (int i = argc - 1; i >= 1; i--)",
           "command-line-args leaves out the program's name"),
    Mutant("lisp-alloc-budget", LISP,
           "  if (oru_alloc_budget > 0) oru_alloc_budget--;\n", "",
           "the allocation budget of the tests is never spent"),
    # ---------------------------------------------------------------- oru
    Mutant("oru-escaped-length", ORU,
           "n += (*s == '\"' || *s == '\\\\') ? 2 : 1;", "n += (*s == '\"') ? 2 : 1;",
           "the policy length does not count a backslash's escape"),
    Mutant("oru-empty-policy", ORU,
           "    if (n == 0)\n        fail(\"oru: ORUD file empty", "    if (n < 0)\n        fail(\"oru: ORUD file empty",
           "an empty policy file is sent"),
    Mutant("oru-argc", ORU,
           "    if (argc < 3) {", "    if (argc < 2) {",
           "oru without a program is not refused"),
    # ---------------------------------------------------------------- orud
    Mutant("orud-strip-tab", ORUD,
           "if (strip && (c == ' ' || c == '\\t'))", "if (strip && c == ' ')",
           "tabs stay in the path block"),
    Mutant("orud-end-offset", ORUD,
           "head.end = static_cast<int32_t>(sizeof(oru_queue) + p.len);",
           "head.end = static_cast<int32_t>(sizeof(oru_queue) + p.len + 1);",
           "the end offset points one past the #end_path line's start"),
    Mutant("orud-path-lines", ORUD,
           'if (!starts_with(piece, n, "#/"))', 'if (!starts_with(piece, n, "#"))',
           "any comment line is taken into the path block"),
    Mutant("orud-zero-byte", ORUD,
           "    if (c == 0)\n        fail_file", "    if (c < 0)\n        fail_file",
           "a zero byte in the policy file is queued"),
]

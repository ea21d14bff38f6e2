# Transcript tests of orulisp, oruscript, oru and orud: each .test file runs
# the real programs and checks standard output and standard error with
# FileCheck.
import os
import shutil
import lit.formats

config.name = 'OruLisp'
config.test_format = lit.formats.ShTest(True)
config.suffixes = ['.test']
config.test_source_root = os.path.dirname(__file__)

build_dir = lit_config.params.get('build_dir')
if not build_dir:
    lit_config.fatal('run lit with --param build_dir=<cmake build dir>')
build_dir = os.path.abspath(build_dir)
config.test_exec_root = os.path.join(build_dir, 'lit-out')

# A hung session fails its test instead of stalling the run (needs psutil).
try:
    import psutil  # noqa: F401
    lit_config.maxIndividualTestTime = 300
except ImportError:
    lit_config.warning('psutil missing: no per-test time limit')

# Features a test can require or exclude: the build's kind and the tools present.
def cache_value(name):
    try:
        with open(os.path.join(build_dir, 'CMakeCache.txt')) as f:
            for line in f:
                if line.startswith(name + ':'):
                    return line.split('=', 1)[1].strip()
    except OSError:
        pass
    return ''

if cache_value('ORU_SANITIZE').upper() in ('ON', '1', 'TRUE', 'YES'):
    config.available_features.add('asan')
if '-m32' in cache_value('CMAKE_CXX_FLAGS'):
    config.available_features.add('i386')
# The word size of the programs under test, for checks that depend on it.
word_bits = '32' if 'i386' in config.available_features else '64'
if shutil.which('valgrind'):
    config.available_features.add('valgrind')

config.environment['TZ'] = 'UTC'
config.environment['LC_ALL'] = 'C'
config.environment.pop('LISPINIT', None)

config.substitutions.append(('%orulisp', os.path.join(build_dir, 'orulisp')))
config.substitutions.append(('%oruscript', os.path.join(build_dir, 'oruscript')))
# Longer names first: a substitution is a plain prefix match.
config.substitutions.append(('%orucheck', os.path.join(build_dir, 'orucheck')))
config.substitutions.append(('%orud', os.path.join(build_dir, 'orud')))
config.substitutions.append(('%oru', os.path.join(build_dir, 'oru')))
config.substitutions.append(('%facility', os.path.join(build_dir, 'tests', 'facility', 'libfacility.so')))
config.substitutions.append(('%inputs', os.path.join(os.path.dirname(__file__), 'Inputs')))
config.substitutions.append(('FileCheck', 'FileCheck-14'))
config.substitutions.append(('%python', 'python3'))
config.substitutions.append(('%word_bits', word_bits))

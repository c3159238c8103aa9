# Entry points for people and CI: `make run`, `make check`, `make fuzz`,
# `make bench`.
# The work is done by CMake presets (CMakePresets.json); build trees live
# under build/<preset>/.

JOBS ?= $(shell nproc)
# Tests mostly wait (child programs, terminals, Python peers, the emulator
# loading a program): twice as many at once as cores keeps the cores busy.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
PRESETS = native native-asan sparc64 fuzz
BUILDS = $(addprefix build-,$(PRESETS))
CHECKS = $(addprefix check-,$(PRESETS))

.PHONY: setup setup-native run check check-asan fuzz bench clean $(BUILDS) $(CHECKS)

setup:
	@./tools/setup-debian.sh

setup-native:
	@./tools/setup-debian.sh native

# A preset is configured once; after that its build tree configures itself
# again when a CMake file changes, so only a change of the presets (or a
# missing tree) runs the configure step here.
# WERROR=ON (as CI has it) makes every compiler warning an error. A tree
# keeps the value it was configured with until WERROR is given again (on
# the command line or in the environment) with another value: then it is
# configured again. The tree's cache is read by make itself, so a run
# without WERROR starts no process for it.
WERROR ?= OFF
build/%/build.ninja: CMakePresets.json
	cmake --preset $* -DZYN_WARNINGS_AS_ERRORS=$(WERROR) >/dev/null

werror_given := $(filter command line environment,$(origin WERROR))
# The configure command for preset $(1) when WERROR was given and its
# existing tree holds another value; empty otherwise.
werror_configure = $(if $(and $(werror_given),$(wildcard build/$(1)/CMakeCache.txt)),$(if $(filter \
  ZYN_WARNINGS_AS_ERRORS:BOOL=$(WERROR),$(file <build/$(1)/CMakeCache.txt)),,cmake --preset $(1) \
  -DZYN_WARNINGS_AS_ERRORS=$(WERROR) >/dev/null))

$(BUILDS): build-%: setup
	@$(call werror_configure,$*)
	@$(MAKE) -s --no-print-directory build/$*/build.ninja
	cmake --build --preset $* -j $(JOBS) $(BUILD_TARGETS_$*)

$(CHECKS): check-%: build-%
	ctest --preset $* -j $(TEST_JOBS)

# Builds the native installation root alone (zyn, its modules, extensions
# and programs; no test, fuzz or benchmark object) and runs zyn from it.
run: setup-native
	@$(call werror_configure,native)
	@$(MAKE) -s --no-print-directory build/native/build.ninja
	cmake --build --preset native -j $(JOBS) --target zyn_root
	@./build/native/root/zyn; code=$$?; echo "zyn ended with exit code $$code"

# Builds both targets and runs every test on both.
check: check-native check-sparc64

# The native tests under AddressSanitizer and UndefinedBehaviorSanitizer.
check-asan: check-native-asan

# The libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer),
# each run over its seed corpus and then fuzzing for a few seconds. Only the
# targets and the libraries they link are built (they load nothing from the
# installation root).
fuzz: setup
	@$(call werror_configure,fuzz)
	@$(MAKE) -s --no-print-directory build/fuzz/build.ninja
	cmake --build --preset fuzz -j $(JOBS) --target zyn_fuzz_targets
	ctest --preset fuzz -j $(JOBS)

# The default build leaves the benchmarks out; they are built here. Every
# benchmark program runs repeated and pinned to one core (BENCH_CPU); the
# table gives ours, the anchor and the ratios of their real and CPU times
# per pair; a pair whose sides produced different outputs fails the run.
# When the sparc64 build exists, the generated loops are also counted beside
# g++ -O2 in executed instructions (qemu-sparc64's log; about a minute).
BENCH_CPU ?= 1
BENCH_REPETITIONS ?= 5
bench: build-native
	cmake --build --preset native -j $(JOBS) --target benchmarks
	@python3 tools/bench-pairs.py --cpu $(BENCH_CPU) --repetitions $(BENCH_REPETITIONS) build/native/bench/bench_*
	@if [ -f build/sparc64/CMakeCache.txt ]; then \
	  cmake --build --preset sparc64 -j $(JOBS) --target codegen_loop_instructions && \
	  python3 tools/loop-instructions.py build/sparc64/tests/codegen/codegen_loop_instructions; fi

clean:
	rm -rf build

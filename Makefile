# The project's commands. `make test` and `make demo` are the two a user needs;
# both install what is missing first. Each build folder is configured once, when it has
# no CMakeCache.txt yet (CMAKE_FLAGS apply then); cmake runs again by itself when a
# CMakeLists.txt changes, and `make configure` applies new CMAKE_FLAGS to $(BUILD).
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

# Debian packages the build, the tests and the demo need. Qt's GUI package looks for
# xkbcommon's development files and warns while configuring when they are missing.
DEB_PACKAGES = cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev \
               libxkbcommon-dev libgtest-dev libgmock-dev googletest libbenchmark-dev \
               srecord binutils qt6-qpa-plugins xvfb xauth
# The batch front end's record (JSON, SHA-256) and the manual pages (scdoc to troff).
DEB_PACKAGES += nlohmann-json3-dev libgcrypt20-dev scdoc
# The window's fonts and Qt's Czech texts, which its tests check.
DEB_PACKAGES += fonts-dejavu-core qt6-translations-l10n

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build test demo demo-gui package screenshot clean

all: build

# $(call install-missing,packages,what they are for)
define install-missing
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	else echo "All $(2) packages are installed."; fi
endef

deps:
	$(call install-missing,$(DEB_PACKAGES),build)

configure:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: deps build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The simulated station on a pseudo-terminal as COM1, and zavlo384-cli running
# examples/demo.cmd against it; fails unless the image reads back equal.
demo: deps build
	sh examples/demo.sh $(BUILD)/bin

# The window on the same station, for trying it by hand; needs a display.
demo-gui:
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "make demo-gui needs a display (DISPLAY or WAYLAND_DISPLAY is empty); make demo runs without one."; \
	  exit 1; fi
	$(MAKE) deps build
	sh examples/demo.sh --gui $(BUILD)/bin

# The Debian packages, built without tests in their own folder: $(PKG_BUILD)/zavlo384-tools_*.deb
# and $(PKG_BUILD)/zavlo384_*.deb, at the build type the tests run on (cpack strips the
# debug information), with the compiler and linker hardening Debian builds its own
# packages with (dpkg-buildflags). dpkg-dev also works out the packages' dependencies;
# desktop-file-utils checks the desktop entry, which must give not even a hint.
DEB_PACKAGES_PACKAGING = dpkg-dev desktop-file-utils
PKG_BUILD ?= build-package
.PHONY: deps-package
deps-package: deps
	$(call install-missing,$(DEB_PACKAGES_PACKAGING),packaging)

$(PKG_BUILD)/CMakeCache.txt:
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	cmake -S . -B $(PKG_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVLO384_TESTS=OFF -DZAVLO384_BENCH=OFF $(CMAKE_FLAGS)

package: deps-package $(PKG_BUILD)/CMakeCache.txt
	cmake --build $(PKG_BUILD) -j $(JOBS)
	@out=$$(desktop-file-validate packaging/zavlo384.desktop 2>&1); status=$$?; \
	if [ $$status != 0 ] || [ -n "$$out" ]; then echo "$$out"; exit 1; fi
	cd $(PKG_BUILD) && cpack -G DEB

# The window after a few commands against the simulated station, rendered on a virtual
# X display into $(BUILD)/zavlo384.png.
screenshot: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target gui_screenshot
	xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" $(BUILD)/bin/gui_screenshot $(BUILD)/zavlo384.png

# The whole suite under AddressSanitizer with UndefinedBehaviorSanitizer, and under
# ThreadSanitizer, each in its own build folder without the benchmarks. Any report fails
# the run. The suppressions in tests/sanitizers/ cover Qt and system libraries only.
SAN_DIR     = $(CURDIR)/tests/sanitizers
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1 \
           LSAN_OPTIONS=suppressions=$(SAN_DIR)/lsan.supp:print_suppressions=0 \
           UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$(SAN_DIR)/ubsan.supp
# GLib's slice allocator recycles blocks between threads where the sanitizer cannot see it.
TSAN_ENV = TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(SAN_DIR)/tsan.supp \
           G_SLICE=always-malloc

.PHONY: test-asan test-tsan

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DZAVLO384_SANITIZE=address -DZAVLO384_BENCH=OFF $(CMAKE_FLAGS)

$(TSAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(TSAN_BUILD) -DZAVLO384_SANITIZE=thread -DZAVLO384_BENCH=OFF $(CMAKE_FLAGS)

test-asan: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(ASAN_ENV) QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

test-tsan: deps $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && $(TSAN_ENV) QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

# Fuzzing with libFuzzer: the targets in fuzz/, built with clang and the address and
# undefined-behaviour sanitizers in a folder of their own. `make fuzz` runs each target
# for FUZZ_SECONDS, `make fuzz-smoke` for FUZZ_SMOKE_SECONDS; any finding fails the run.
# Only these need clang and its runtime (deps-fuzz installs them).
DEB_PACKAGES_FUZZ = clang libclang-rt-14-dev
FUZZ_BUILD ?= $(CURDIR)/build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5
FUZZ_CXX ?= clang++

.PHONY: fuzz fuzz-smoke fuzz-build deps-fuzz

deps-fuzz: deps
	$(call install-missing,$(DEB_PACKAGES_FUZZ),fuzzing)

$(FUZZ_BUILD)/CMakeCache.txt:
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX)

fuzz-build: deps-fuzz $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS)

# The manual pages, turned from docs/man/*.scd into troff in $(BUILD)/docs/man; `make
# build` makes them too, and the package installs them.
.PHONY: man
man: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target man

# The checks of the sources themselves: the format, clang-tidy, cppcheck and the layering of
# the includes (tools/lint/run), in a build folder of their own; any finding fails the run.
# The tools are pinned to the versions the checks were chosen with.
LINT_PACKAGES = clang-format-14 clang-tidy-14 cppcheck python3
LINT_BUILD ?= build-lint

.PHONY: lint lint-deps

lint-deps:
	$(call install-missing,$(LINT_PACKAGES),lint)

lint: deps lint-deps
	FUZZ_CXX=$(FUZZ_CXX) tools/lint/run $(LINT_BUILD) $(JOBS)

# Windows: zavlo384-cli.exe (common/, link/, engine/ and the batch front end) and its
# tests, cross-built with mingw-w64 in $(WIN_BUILD) (cmake/mingw-w64-x86_64.cmake).
# `make windows-test` runs the tests through Wine, the serial ones and the program's own
# against the Linux build's simulated station, which it builds first (python3 drives the
# program's). `make windows-package` leaves the zip for users in $(WIN_BUILD).
DEB_PACKAGES_WINDOWS = g++-mingw-w64-x86-64-posix wine64 wine googletest nlohmann-json3-dev python3
WIN_BUILD ?= build-windows

.PHONY: windows windows-test windows-package deps-windows

deps-windows:
	$(call install-missing,$(DEB_PACKAGES_WINDOWS),Windows build)

$(WIN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DZAVLO384_STATION=$(abspath $(BUILD))/bin/zavlo384-station

windows: deps-windows $(WIN_BUILD)/CMakeCache.txt
	cmake --build $(WIN_BUILD) -j $(JOBS)

# Wine is started before ctest as well as by its fixture: a first start inside ctest
# would cost every test program seconds.
windows-test: deps windows $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target zavlo384-station
	tests/win32/wine-up.sh $(WIN_BUILD)
	cd $(WIN_BUILD) && ctest --output-on-failure -j $(JOBS)

windows-package: windows
	cmake --build $(WIN_BUILD) --target windows_package

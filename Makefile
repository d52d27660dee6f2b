# The two commands a new user needs: `make run` and `make test`. Each installs
# the Debian packages that are missing, builds, then runs.

PACKAGES := g++ make cmake pkg-config qt6-base-dev libqt6svg6 libgl-dev poppler-utils \
            libgtest-dev libgmock-dev locales zlib1g-dev libzstd-dev \
            librsvg2-bin dpkg-dev file desktop-file-utils appstream lintian man-db ncdu gdu zstd gzip \
            btrfs-progs
BENCH_PACKAGES := hyperfine ncdu gdu time python3

RELEASE_DIR := build/release
JOBS ?= $(shell nproc)
ARGS ?= $(HOME)
PREFIX ?= /usr/local

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

.PHONY: run test bench build deps bench-deps format clean package install

# Installs what `dpkg` does not report as installed.
define install_missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

bench-deps:
	$(call install_missing,$(PACKAGES) $(BENCH_PACKAGES))

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: build
	./$(RELEASE_DIR)/tavrin $(ARGS)

# Installs the release build under PREFIX, below DESTDIR when that is given:
#   make build && sudo make install    or    make install PREFIX=/usr DESTDIR=/tmp/stage
# It does not build, so that a root install leaves no root-owned file in the build.
install:
	@test -x $(RELEASE_DIR)/tavrin || { echo "Nothing built yet: run 'make build' first."; exit 1; }
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_DIR) --prefix "$(PREFIX)"

# The Debian package from the release build: build/release/tavrin_VERSION_ARCH.deb.
package: build
	rm -f $(RELEASE_DIR)/tavrin_*.deb
	cd $(RELEASE_DIR) && cpack -G DEB

# Every test, built once with AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors, no display needed; then the tests of the threaded parts
# (walkers, document) again under ThreadSanitizer; then the Debian package,
# checked with lintian and against the list of files it must hold.
test: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)
	$(MAKE) package
	sh tests/install/check-install-tree.sh $(RELEASE_DIR) tests/install/files.txt
	sh tests/install/check-package.sh $(RELEASE_DIR)/tavrin_*.deb tests/install/files.txt

bench: bench-deps build
	cmake --build --preset release -j $(JOBS) --target window_bench delete_tree tree_walk go_up tree_ops treemap_bench ncdu_read
	bench/run.sh $(RELEASE_DIR)/tavrin

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build

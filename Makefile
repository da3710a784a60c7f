# A thin front over CMake for installing into the user's own folders:
#   make install [MODELS=<model set folder>]   make uninstall
# Like tools/run.sh and tools/test.sh, install first runs tools/setup.sh, which installs what is
# missing (Debian packages, the pinned downloads) and does nothing when nothing is.
# BUILD_DIR names another build to install from; SKIP_BUILD=1 installs it as it is, without
# set-up.
BUILD_DIR ?= build/release
MODELS ?=
SKIP_BUILD ?=

.PHONY: install uninstall
install:
ifeq ($(SKIP_BUILD),)
	tools/setup.sh
	@test -f $(BUILD_DIR)/CMakeCache.txt || cmake --preset release -DQUORVEL_DEV_SIGNING=ON
	cmake --build $(BUILD_DIR) --target quorvel_app_bundle quorvel-sign
endif
	tools/install.sh install "$(BUILD_DIR)" "$(MODELS)"

uninstall:
	tools/install.sh uninstall

# A thin front over CMake for installing into the user's own folders:
#   make install [MODELS=<model set folder>]   make uninstall
# BUILD_DIR names another build to install from; SKIP_BUILD=1 installs it as it is.
BUILD_DIR ?= build/release
MODELS ?=
SKIP_BUILD ?=

.PHONY: install uninstall
install:
ifeq ($(SKIP_BUILD),)
	@test -f $(BUILD_DIR)/CMakeCache.txt || cmake --preset release -DQUORVEL_DEV_SIGNING=ON
	cmake --build $(BUILD_DIR) --target quorvel_app_bundle quorvel-sign
endif
	tools/install.sh install "$(BUILD_DIR)" "$(MODELS)"

uninstall:
	tools/install.sh uninstall

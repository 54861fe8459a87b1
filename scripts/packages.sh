# Debian packages the build and the tests need (sourced by the scripts).
BUILD_PACKAGES=(g++ cmake make pkg-config libsystemd-dev)
TEST_PACKAGES=(systemd systemd-journal-remote libgtest-dev libgmock-dev util-linux python3 binutils man-db dpkg-dev file lintian valgrind)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# Finds every installed dependency and offers it as one imported target each (vo::name).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenMP REQUIRED COMPONENTS C CXX)

pkg_check_modules(VO_BLITZ REQUIRED IMPORTED_TARGET blitz)
pkg_check_modules(VO_FFTW REQUIRED IMPORTED_TARGET fftw3 fftw3f)
find_library(VO_FFTW3F_THREADS fftw3f_threads REQUIRED)
find_library(VO_FFTW3_THREADS fftw3_threads REQUIRED)
pkg_check_modules(VO_SLEEF REQUIRED IMPORTED_TARGET sleef)
pkg_check_modules(VO_XXHASH REQUIRED IMPORTED_TARGET libxxhash)

find_package(Boost 1.74 REQUIRED CONFIG COMPONENTS
  program_options filesystem serialization thread date_time system chrono)

find_package(HDF5 REQUIRED COMPONENTS C CXX)
find_package(DCMTK REQUIRED CONFIG)
find_package(jsoncpp REQUIRED CONFIG)

add_library(vo_blitz INTERFACE)
target_link_libraries(vo_blitz INTERFACE PkgConfig::VO_BLITZ)
# Blitz++ picks its configuration header by compiler, and Debian ships only the one generated
# with g++: under clang it is taken from a folder of the build tree that forwards to it (both
# compilers agree on every setting in it that the build uses).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(VO_BLITZ_CLANG_CONFIG ${PROJECT_BINARY_DIR}/blitz-clang)
  file(WRITE ${VO_BLITZ_CLANG_CONFIG}/blitz/llvm/bzconfig.h
    "// Generated: Blitz++'s g++ configuration, used by the clang build.\n"
    "#include <blitz/gnu/bzconfig.h>\n")
  target_include_directories(vo_blitz SYSTEM INTERFACE ${VO_BLITZ_CLANG_CONFIG})
endif()
add_library(vo::blitz ALIAS vo_blitz)

add_library(vo_fftw INTERFACE)
target_link_libraries(vo_fftw INTERFACE PkgConfig::VO_FFTW ${VO_FFTW3F_THREADS} ${VO_FFTW3_THREADS})
add_library(vo::fftw ALIAS vo_fftw)

# SLEEF's vector sine, cosine and arctangent; its functions choose their instruction set when
# the program runs.
add_library(vo_sleef INTERFACE)
target_link_libraries(vo_sleef INTERFACE PkgConfig::VO_SLEEF)
add_library(vo::sleef ALIAS vo_sleef)

# xxHash's XXH3-128: the digest of every byte of an input file.
add_library(vo_xxhash INTERFACE)
target_link_libraries(vo_xxhash INTERFACE PkgConfig::VO_XXHASH)
add_library(vo::xxhash ALIAS vo_xxhash)

add_library(vo_boost INTERFACE)
target_link_libraries(vo_boost INTERFACE Boost::headers Boost::program_options Boost::filesystem
  Boost::serialization Boost::thread Boost::date_time Boost::system Boost::chrono)
add_library(vo::boost ALIAS vo_boost)

add_library(vo_hdf5 INTERFACE)
target_link_libraries(vo_hdf5 INTERFACE hdf5::hdf5_cpp hdf5::hdf5)
add_library(vo::hdf5 ALIAS vo_hdf5)

# BLAS, CBLAS and LAPACK: Debian's sequential OpenBLAS (libopenblas-serial-dev), which starts no
# thread of its own; the callers' threads do the parallel work. Linked by its own folder, not by
# the name the system's alternatives give to the threaded build, and found there at run time
# through the run path of every program (CMake's build run path, and the installed programs'
# INSTALL_RPATH): both builds are called libopenblas.so.0.
set(VO_OPENBLAS_DIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/openblas-serial CACHE PATH
  "The folder of the sequential OpenBLAS library")
find_library(VO_OPENBLAS openblas PATHS ${VO_OPENBLAS_DIR} NO_DEFAULT_PATH REQUIRED)
add_library(vo_lapack INTERFACE)
target_link_libraries(vo_lapack INTERFACE ${VO_OPENBLAS})
add_library(vo::lapack ALIAS vo_lapack)

add_library(vo_dcmtk INTERFACE)
target_link_libraries(vo_dcmtk INTERFACE DCMTK::dcmdata DCMTK::dcmnet DCMTK::oflog DCMTK::ofstd)
add_library(vo::dcmtk ALIAS vo_dcmtk)

add_library(vo_jsoncpp INTERFACE)
target_link_libraries(vo_jsoncpp INTERFACE JsonCpp::JsonCpp)
add_library(vo::jsoncpp ALIAS vo_jsoncpp)

# BART's static libraries: one rescanned group; its multi-dimensional copies use
# nested-function trampolines, so the executable keeps an executable stack.
set(VO_BART_DIR /usr/lib/bart)
add_library(vo_bart INTERFACE)
target_link_libraries(vo_bart INTERFACE
  "$<LINK_GROUP:RESCAN,${VO_BART_DIR}/libmisc.a,${VO_BART_DIR}/libnum.a>"
  OpenMP::OpenMP_C vo::fftw vo::lapack png m)
# Asked for explicitly, so that the linker does not warn about what BART's objects require.
target_link_options(vo_bart INTERFACE -Wl,-z,execstack)
add_library(vo::bart ALIAS vo_bart)

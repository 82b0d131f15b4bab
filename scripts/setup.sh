# Shared set-up of test.sh and run.sh: the one place where the Debian packages are listed.

MAGNORA_PACKAGES=(
    # build
    build-essential cmake ninja-build pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    # libraries
    libwxgtk3.2-dev libjpeg62-turbo-dev libpng-dev libtiff-dev liblcms2-dev
    libexiv2-dev libraw-dev libmagickcore-6.q16-dev libexpat1-dev zlib1g-dev
    ocl-icd-opencl-dev opencl-headers pocl-opencl-icd clinfo
    # opening folders and pages with the desktop's programs
    xdg-utils
    # windows in tests (xwininfo waits for another program's window), and the URL decoder a test compares with
    xvfb xauth x11-utils python3 python3-numpy
    # independent tools the tests compare against
    imagemagick netpbm libtiff-tools libjpeg-turbo-progs libpng-tools exiv2
    libraw-bin liblcms2-utils coreutils
    # printed pages rendered back from PostScript, and from PDF
    ghostscript poppler-utils
    # a private print scheduler with a PDF queue (its generic PDF driver comes with cups-filters)
    cups cups-filters
    # colour profiles the conversion tests check against Little CMS
    icc-profiles-free
    # resizers and the resource meter the benchmarks compare the job runner with
    libvips-tools time
    # locale tests
    locales
)

# What scripts/fuzz.sh adds for the decoders' fuzz targets; the tests never build them, so a fresh
# machine running the tests does not fetch a second compiler.
MAGNORA_FUZZ_PACKAGES=(clang-14 libfuzzer-14-dev libclang-rt-14-dev)


# Installs the packages named, or MAGNORA_PACKAGES when none is. One dpkg-query call answers for all
# of them, so a machine that has everything pays a few milliseconds.
magnora_install_packages() {
    local missing=() p wanted=("$@")
    [ ${#wanted[@]} -gt 0 ] || wanted=("${MAGNORA_PACKAGES[@]}")
    local installed
    installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null |
        awk '/ install ok installed$/ { sub(/:.*/, "", $1); printf "%s ", $1 }')"
    for p in "${wanted[@]}"; do
        [[ "$installed" == *" $p "* ]] || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

magnora_generate_locales() {
    if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        $sudo sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
        grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
        $sudo locale-gen >/dev/null
    fi
}

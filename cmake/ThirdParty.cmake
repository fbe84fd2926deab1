# Everything third-party that the app links, builds in or downloads, in the order the Info page lists
# it: one row per component with its name, its rights holder as its licence names it, the SPDX
# identifier of the licence the build uses it under, and the licence or model page. A software row
# names where its licence text comes from: the Debian packages it is linked from (their copyright
# files) or a file of the fetched sources. The configure step writes from this manifest the Info
# page's two tables and THIRD_PARTY_NOTICES.md, which the app carries in its resources; a test checks
# that every package the built app links is named here.
#
# nalto_software(<name> <holder> <spdx> <url> PACKAGES <debian packages…> | SOURCE <fetched file>)
# nalto_model(<name> <holder> <spdx> <url>)

set(NALTO_THIRD_PARTY_SOFTWARE "")
set(NALTO_THIRD_PARTY_MODELS "")

function(nalto_software name holder spdx url)
  cmake_parse_arguments(ARG "" "SOURCE" "PACKAGES" ${ARGN})
  set(index ${NALTO_THIRD_PARTY_COUNT})
  math(EXPR next "${index} + 1")
  set(NALTO_THIRD_PARTY_COUNT ${next} PARENT_SCOPE)
  set(NALTO_TP_${index}_NAME "${name}" PARENT_SCOPE)
  set(NALTO_TP_${index}_HOLDER "${holder}" PARENT_SCOPE)
  set(NALTO_TP_${index}_LICENSE "${spdx}" PARENT_SCOPE)
  set(NALTO_TP_${index}_URL "${url}" PARENT_SCOPE)
  set(NALTO_TP_${index}_PACKAGES "${ARG_PACKAGES}" PARENT_SCOPE)
  set(NALTO_TP_${index}_SOURCE "${ARG_SOURCE}" PARENT_SCOPE)
  set(NALTO_THIRD_PARTY_SOFTWARE ${NALTO_THIRD_PARTY_SOFTWARE} ${index} PARENT_SCOPE)
endfunction()

function(nalto_model name holder spdx url)
  set(index ${NALTO_THIRD_PARTY_COUNT})
  math(EXPR next "${index} + 1")
  set(NALTO_THIRD_PARTY_COUNT ${next} PARENT_SCOPE)
  set(NALTO_TP_${index}_NAME "${name}" PARENT_SCOPE)
  set(NALTO_TP_${index}_HOLDER "${holder}" PARENT_SCOPE)
  set(NALTO_TP_${index}_LICENSE "${spdx}" PARENT_SCOPE)
  set(NALTO_TP_${index}_URL "${url}" PARENT_SCOPE)
  set(NALTO_TP_${index}_PACKAGES "" PARENT_SCOPE)
  set(NALTO_TP_${index}_SOURCE "" PARENT_SCOPE)
  set(NALTO_THIRD_PARTY_MODELS ${NALTO_THIRD_PARTY_MODELS} ${index} PARENT_SCOPE)
endfunction()

set(NALTO_THIRD_PARTY_COUNT 0)

# --- Software.
nalto_software("Qt" "The Qt Company Ltd." "LGPL-3.0-only" "https://www.qt.io/licensing/open-source-lgpl-obligations"
  PACKAGES libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6dbus6 libqt6concurrent6 libqt6svg6 libqt6websockets6)
nalto_software("QCoro" "Daniel Vrátil" "MIT" "https://github.com/qcoro/qcoro/blob/main/LICENSES/MIT.txt"
  PACKAGES libqcoro6core0)
nalto_software("SQLite" "D. Richard Hipp" "blessing" "https://www.sqlite.org/copyright.html"
  SOURCE "${NALTO_SQLITE_DIR}/sqlite3.h")
nalto_software("whisper.cpp" "The ggml authors" "MIT" "https://github.com/ggml-org/whisper.cpp/blob/master/LICENSE"
  SOURCE "${NALTO_ENGINES_DIR}/whisper.cpp/LICENSE")
nalto_software("llama.cpp" "The ggml authors" "MIT" "https://github.com/ggml-org/llama.cpp/blob/master/LICENSE"
  SOURCE "${NALTO_ENGINES_DIR}/llama.cpp/LICENSE")
nalto_software("ggml" "The ggml authors" "MIT" "https://github.com/ggml-org/ggml/blob/master/LICENSE"
  SOURCE "${NALTO_ENGINES_DIR}/llama.cpp/LICENSE")
nalto_software("PipeWire" "Wim Taymans" "MIT" "https://gitlab.freedesktop.org/pipewire/pipewire/-/blob/master/COPYING"
  PACKAGES libpipewire-0.3-0)
nalto_software("libsndfile" "Erik de Castro Lopo" "LGPL-2.1-or-later" "https://github.com/libsndfile/libsndfile/blob/master/COPYING"
  PACKAGES libsndfile1)
nalto_software("libsoxr" "Rob Sykes" "LGPL-2.1-or-later" "https://sourceforge.net/p/soxr/code/ci/master/tree/LICENCE"
  PACKAGES libsoxr0)
nalto_software("ICU" "Unicode, Inc." "Unicode-DFS-2016" "https://github.com/unicode-org/icu/blob/main/LICENSE"
  PACKAGES libicu72)
nalto_software("OpenSSL" "The OpenSSL Project Authors" "Apache-2.0" "https://www.openssl.org/source/license.html"
  PACKAGES libssl3)
nalto_software("libsecret" "Stef Walter" "LGPL-2.1-or-later" "https://gitlab.gnome.org/GNOME/libsecret/-/blob/master/COPYING"
  PACKAGES libsecret-1-0)
nalto_software("GLib" "The GLib authors" "LGPL-2.1-or-later" "https://gitlab.gnome.org/GNOME/glib/-/blob/main/COPYING"
  PACKAGES libglib2.0-0)
nalto_software("JSON-GLib" "Emmanuele Bassi" "LGPL-2.1-or-later" "https://gitlab.gnome.org/GNOME/json-glib/-/blob/master/COPYING"
  PACKAGES libjson-glib-1.0-0)
nalto_software("libsoup" "Red Hat, Inc." "LGPL-2.0-or-later" "https://gitlab.gnome.org/GNOME/libsoup/-/blob/master/COPYING"
  PACKAGES libsoup-3.0-0)
nalto_software("libical" "Art & Logic, Inc." "LGPL-2.1-only OR MPL-2.0" "https://github.com/libical/libical/blob/master/LICENSE.txt"
  PACKAGES libical3)
nalto_software("Evolution Data Server" "Novell, Inc." "LGPL-2.0-only OR LGPL-3.0-only" "https://gitlab.gnome.org/GNOME/evolution-data-server/-/blob/master/COPYING"
  PACKAGES libecal-2.0-2 libedataserver-1.2-27)
nalto_software("AT-SPI" "Sun Microsystems Inc." "LGPL-2.1-or-later" "https://gitlab.gnome.org/GNOME/at-spi2-core/-/blob/main/COPYING"
  PACKAGES libatspi2.0-0)
nalto_software("D-Bus" "Red Hat, Inc." "AFL-2.1 OR GPL-2.0-or-later" "https://gitlab.freedesktop.org/dbus/dbus/-/blob/master/COPYING"
  PACKAGES libdbus-1-3)
nalto_software("XCB" "Bart Massey and Jamey Sharp" "MIT" "https://gitlab.freedesktop.org/xorg/lib/libxcb/-/blob/master/COPYING"
  PACKAGES libxcb1 libxcb-composite0 libxcb-shm0)
nalto_software("libglvnd" "NVIDIA Corporation" "MIT" "https://gitlab.freedesktop.org/glvnd/libglvnd/-/blob/master/README.md"
  PACKAGES libglx0 libopengl0)
nalto_software("Tesseract" "The Tesseract OCR authors" "Apache-2.0" "https://github.com/tesseract-ocr/tesseract/blob/main/LICENSE"
  PACKAGES libtesseract5)
nalto_software("Poppler" "The Poppler developers" "GPL-2.0-only OR GPL-3.0-only" "https://gitlab.freedesktop.org/poppler/poppler/-/blob/master/COPYING"
  PACKAGES libpoppler-cpp0v5)
nalto_software("libheif" "struktur AG" "LGPL-3.0-or-later" "https://github.com/strukturag/libheif/blob/master/COPYING"
  PACKAGES libheif1)
nalto_software("libpng" "The PNG Reference Library Authors" "libpng-2.0" "https://github.com/pnggroup/libpng/blob/libpng16/LICENSE"
  PACKAGES libpng16-16)
# Debian builds FFmpeg's libraries with their GPL parts.
nalto_software("FFmpeg" "The FFmpeg developers" "GPL-2.0-or-later" "https://ffmpeg.org/legal.html"
  PACKAGES libavcodec59 libavformat59 libavutil57 libswscale6)
nalto_software("libzip" "Dieter Baron and Thomas Klausner" "BSD-3-Clause" "https://libzip.org/license/"
  PACKAGES libzip4)
nalto_software("libarchive" "Tim Kientzle" "BSD-2-Clause" "https://github.com/libarchive/libarchive/blob/master/COPYING"
  PACKAGES libarchive13)
nalto_software("libxml2" "Daniel Veillard" "MIT" "https://gitlab.gnome.org/GNOME/libxml2/-/blob/master/Copyright"
  PACKAGES libxml2)
nalto_software("libunwind" "Hewlett-Packard Co." "MIT" "https://github.com/libunwind/libunwind/blob/master/LICENSE"
  PACKAGES libunwind8)
nalto_software("curl" "Daniel Stenberg" "curl" "https://curl.se/docs/copyright.html"
  PACKAGES libcurl3-nss)
nalto_software("ONNX" "ONNX Project Contributors" "Apache-2.0" "https://github.com/onnx/onnx/blob/main/LICENSE"
  PACKAGES libonnx1)
nalto_software("Protocol Buffers" "Google Inc." "BSD-3-Clause" "https://github.com/protocolbuffers/protobuf/blob/main/LICENSE"
  PACKAGES libprotobuf32)

# --- Models: each as published, then the converted file the app downloads.
nalto_model("Whisper" "OpenAI" "MIT" "https://github.com/openai/whisper/blob/main/LICENSE")
nalto_model("Whisper ggml" "ggerganov" "MIT" "https://huggingface.co/ggerganov/whisper.cpp")
nalto_model("Parakeet TDT 0.6B v3" "NVIDIA" "CC-BY-4.0" "https://huggingface.co/nvidia/parakeet-tdt-0.6b-v3")
nalto_model("Parakeet TDT 0.6B v3 ggml" "ggml-org" "CC-BY-4.0" "https://huggingface.co/ggml-org/parakeet-GGUF")
nalto_model("Silero VAD" "Silero Team" "MIT" "https://github.com/snakers4/silero-vad/blob/master/LICENSE")
nalto_model("Silero VAD ggml" "ggml-org" "MIT" "https://huggingface.co/ggml-org/whisper-vad")
nalto_model("pyannote segmentation-3.0" "pyannote" "MIT" "https://huggingface.co/pyannote/segmentation-3.0")
nalto_model("pyannote segmentation-3.0 ONNX" "csukuangfj" "MIT" "https://huggingface.co/csukuangfj/sherpa-onnx-pyannote-segmentation-3-0")
nalto_model("WeSpeaker ResNet34-LM" "WeNet Open Source Community" "CC-BY-4.0" "https://github.com/wenet-e2e/wespeaker/blob/master/docs/pretrained.md")
nalto_model("WeSpeaker ResNet34-LM ONNX" "k2-fsa" "CC-BY-4.0" "https://github.com/k2-fsa/sherpa-onnx/releases/tag/speaker-recongition-models")
nalto_model("Qwen3.5-9B" "Alibaba Cloud" "Apache-2.0" "https://huggingface.co/Qwen/Qwen3.5-9B/blob/main/LICENSE")
nalto_model("Qwen3.5-9B GGUF Q4_K_M" "Unsloth AI" "Apache-2.0" "https://huggingface.co/unsloth/Qwen3.5-9B-GGUF")
nalto_model("Gemma 4 12B" "Google" "Apache-2.0" "https://huggingface.co/google/gemma-4-12b-it")
nalto_model("Gemma 4 12B GGUF Q4_K_M" "Unsloth AI" "Apache-2.0" "https://huggingface.co/unsloth/gemma-4-12b-it-GGUF")
nalto_model("Gemma 4 26B A4B" "Google" "Apache-2.0" "https://huggingface.co/google/gemma-4-26B-A4B-it")
nalto_model("Gemma 4 26B A4B GGUF Q4_K_M" "ggml-org" "Apache-2.0" "https://huggingface.co/ggml-org/gemma-4-26B-A4B-it-GGUF")

# nalto_write_third_party(<folder>): writes third_party_tables.inc and THIRD_PARTY_NOTICES.md there.
# A licence text that cannot be read stops the configure, naming the component.
function(nalto_write_third_party folder)
  set(table "// Written by cmake/ThirdParty.cmake from its manifest; do not edit.\n")
  set(notices "# Third-Party Notices\n\nNalto includes or downloads the following open-source software and models. Each is listed with its rights holder, its licence and where the licence is published, followed by the licence and copyright notice as its distribution ships them.")
  foreach(kind software models)
    if(kind STREQUAL "software")
      set(rows ${NALTO_THIRD_PARTY_SOFTWARE})
    else()
      set(rows ${NALTO_THIRD_PARTY_MODELS})
    endif()
    string(APPEND table "#define NALTO_THIRD_PARTY_${kind} \\\n")
    foreach(index ${rows})
      set(name "${NALTO_TP_${index}_NAME}")
      set(holder "${NALTO_TP_${index}_HOLDER}")
      set(spdx "${NALTO_TP_${index}_LICENSE}")
      set(url "${NALTO_TP_${index}_URL}")
      set(packages "${NALTO_TP_${index}_PACKAGES}")
      set(source "${NALTO_TP_${index}_SOURCE}")
      list(JOIN packages "\", \"" packageList)
      if(packages)
        set(packageList "\"${packageList}\"")
      endif()
      string(APPEND table "    {R\"tp(${name})tp\", R\"tp(${holder})tp\", R\"tp(${spdx})tp\", R\"tp(${url})tp\", {${packageList}}}, \\\n")
      string(APPEND notices "\n\n## ${name}\n\n${holder} · ${spdx} · ${url}")
      if(source)
        if(NOT EXISTS "${source}")
          message(FATAL_ERROR "The licence text of ${name} is missing: ${source}")
        endif()
        get_filename_component(sourceName "${source}" NAME)
        if(sourceName STREQUAL "sqlite3.h")
          # The amalgamation's header opens with its dedication to the public domain.
          file(READ "${source}" text LIMIT 2000)
          string(FIND "${text}" "*****" cut)
          if(cut GREATER 0)
            string(SUBSTRING "${text}" 0 ${cut} text)
          endif()
        else()
          file(READ "${source}" text)
        endif()
        string(STRIP "${text}" text)
        string(APPEND notices "\n\n${text}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
      endif()
      foreach(package ${packages})
        set(copyright "/usr/share/doc/${package}/copyright")
        if(NOT EXISTS "${copyright}")
          message(FATAL_ERROR "The licence text of ${name} is missing: ${copyright} (install ${package})")
        endif()
        file(READ "${copyright}" text)
        # Packages of one source share one copyright text: each text once.
        string(SHA256 digest "${text}")
        list(FIND seenDigests "${digest}" seen)
        if(seen EQUAL -1)
          list(APPEND seenDigests ${digest})
          string(STRIP "${text}" text)
          string(APPEND notices "\n\n${text}")
        endif()
      endforeach()
    endforeach()
    string(APPEND table "\n")
  endforeach()
  string(APPEND notices "\n")
  # Written through a copy that changes only when the text does, so a configure rebuilds nothing else.
  file(WRITE "${folder}/third_party_tables.inc.new" "${table}")
  file(WRITE "${folder}/THIRD_PARTY_NOTICES.md.new" "${notices}")
  configure_file("${folder}/third_party_tables.inc.new" "${folder}/third_party_tables.inc" COPYONLY)
  configure_file("${folder}/THIRD_PARTY_NOTICES.md.new" "${folder}/THIRD_PARTY_NOTICES.md" COPYONLY)
endfunction()

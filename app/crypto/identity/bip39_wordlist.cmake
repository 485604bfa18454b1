# Writes the BIP39 English word list as a C++ source file.
# Usage: cmake -DINPUT=<english.txt> -DOUTPUT=<file.cpp> -P bip39_wordlist.cmake
# The list must hold exactly 2048 distinct lower-case words, one per line.

file(STRINGS "${INPUT}" words)
list(LENGTH words count)
if(NOT count EQUAL 2048)
  message(FATAL_ERROR "BIP39 word list ${INPUT} has ${count} words, expected 2048")
endif()
set(body "")
foreach(word IN LISTS words)
  if(NOT word MATCHES "^[a-z]+$")
    message(FATAL_ERROR "BIP39 word list ${INPUT} has an unexpected entry")
  endif()
  string(APPEND body "    \"${word}\",\n")
endforeach()
list(REMOVE_DUPLICATES words)
list(LENGTH words distinct)
if(NOT distinct EQUAL 2048)
  message(FATAL_ERROR "BIP39 word list ${INPUT} has repeated words")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated at build time from the BIP39 English word list. Do not edit.\n#include \"app/crypto/identity/bip39_wordlist.h\"\n\nnamespace velkani {\n\nconst std::array<const char*, 2048> kBip39English = {\n${body}};\n\n} // namespace velkani\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

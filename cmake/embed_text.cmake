# Turns a text file into a C++ source that defines one string_view holding it.
# Called as: cmake -DIN=file -DOUT=file.cpp -DNAME=symbol -P embed_text.cmake
file(READ "${IN}" content)
string(FIND "${content}" ")vt_embed\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string delimiter")
endif()
file(WRITE "${OUT}.tmp" "#include <string_view>\nnamespace vt {\nextern const std::string_view ${NAME};\nconst std::string_view ${NAME} = R\"vt_embed(${content})vt_embed\";\n}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)

#pragma once
// Unwrapping of a JSON object received by the local HTTP server: the text must begin with "{";
// the "}" that closes it is found counting nested braces, braces inside double-quoted strings
// (with their backslash escapes) not counting; the content between them, less leading blanks,
// carriage returns and line feeds and less trailing blanks, carriage returns, line feeds and
// commas, goes to the handler. Only the `longueur` bytes given are read: a text without its
// closing brace within them is not an object.
#include <cstdint>

// (content, length) -> 0 when the content was taken.
using Json_TraiterContenu = int32_t (*)(const char* contenu, int32_t longueur, void* contexte);

// 1 when the handler answered 0 or the object is empty (the handler is then not called); 0 when
// the text is not an object or the handler answered something else.
int32_t Json_ExtraireObjet(const char* texte, int32_t longueur, Json_TraiterContenu traiter,
                           void* contexte = nullptr);

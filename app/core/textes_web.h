#pragma once
// Text helpers shared by the web answers, the template engine and the SOAP front: the
// Windows-1252 / UTF-8 boundary of the network and XML escaping.
#include <string>
#include <string_view>

// Each byte as its UTF-8 sequence.
std::string Web_Latin1VersUtf8(std::string_view texte);
// One byte per character: the low byte of each code.
std::string Web_Utf8VersLatin1(std::string_view texte);
// '&', '<' and '>' as entities (bytes unchanged otherwise).
std::string Web_EchapperXml(std::string_view texte);

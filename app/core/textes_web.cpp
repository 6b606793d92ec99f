// Text helpers shared by the web answers, the template engine and the SOAP front.
#include "textes_web.h"

#include "encodages.h"

std::string Web_Latin1VersUtf8(std::string_view texte) {
  std::string sortie(texte.size() * 2, '\0');
  sortie.resize(Latin1VersUtf8(sortie.data(), texte.data(), texte.size()));
  return sortie;
}

std::string Web_Utf8VersLatin1(std::string_view texte) {
  const std::string copie(texte);  // the decoder reads up to a terminator
  std::string sortie;
  const char* p = copie.c_str();
  const char* const fin = p + copie.size();
  while (p < fin) sortie += static_cast<char>(Utf8_DecoderCaractere(&p) & 0xFF);
  return sortie;
}

std::string Web_EchapperXml(std::string_view texte) {
  std::string e;
  e.reserve(texte.size());
  for (char c : texte) {
    if (c == '&') e += "&amp;";
    else if (c == '<') e += "&lt;";
    else if (c == '>') e += "&gt;";
    else e += c;
  }
  return e;
}

#pragma once
// Values written into the assertions, in the form exclusive XML canonicalization gives them, so
// that the digest computed over the text as written is the one a verifier computes over the
// canonical form:
//   - character data: '&' "&amp;", '<' "&lt;", '>' "&gt;", CR "&#xD;"; '"', TAB and LF as they
//     are;
//   - attribute values: '&' "&amp;", '<' "&lt;", '"' "&quot;", TAB "&#x9;", LF "&#xA;",
//     CR "&#xD;"; '>' as it is.
// Other control characters cannot appear in an XML 1.0 document: each becomes a blank.
// Documents are UTF-8. The caller says what a value is: the application's own texts are
// Windows-1252 and are converted character by character (the five bytes that hold no character
// become blanks); a certificate's names come in UTF-8 and are kept as they are, unless they are
// not valid UTF-8, in which case they are read as Windows-1252 too.
#include <string>
#include <string_view>

namespace thelvane::teleservices {

enum class Codage { windows1252, utf8 };

void ajouter_texte_xml(std::string& sortie, std::string_view valeur, Codage codage = Codage::windows1252);
void ajouter_attribut_xml(std::string& sortie, std::string_view valeur,
                          Codage codage = Codage::windows1252);

}  // namespace thelvane::teleservices

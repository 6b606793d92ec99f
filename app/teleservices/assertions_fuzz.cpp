// libFuzzer harness of what the assertions take from outside: the card's certificate bytes, the
// patient card's serial number and application token, and the values written into them (the
// profile's texts, a certificate's names given as UTF-8). Whatever the bytes, a value never adds
// or ends an element or an attribute, the document stays valid UTF-8 without a character XML
// cannot hold, and the card identifier is twelve characters.
//
// Input: a flag byte (bit 0 the service-provider qualifier, bit 1 the values read as UTF-8),
// then NUL-separated parts: issuer, card identifier, attribute name, attribute value, and the
// rest as certificate bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "assertions_saml.h"
#include "banc_fuzz.h"
#include "ecriture_xml.h"

namespace assertions_fuzz {

using banc_fuzz::exiger;

// Independent of the writer: strict UTF-8 of characters XML holds (no control character but
// TAB and LF, no surrogate, no U+FFFE or U+FFFF).
bool document_valide(std::string_view d) {
  std::size_t i = 0;
  while (i < d.size()) {
    const auto c = static_cast<uint8_t>(d[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n') return false;
      ++i;
      continue;
    }
    std::size_t n = 0;
    uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
    else return false;
    if (i + n >= d.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto s = static_cast<uint8_t>(d[i + k]);
      if ((s & 0xC0) != 0x80) return false;
      cp = cp << 6 | (s & 0x3F);
    }
    if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || cp >= 0xFFFE)) ||
        (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += n + 1;
  }
  return true;
}

// The tags of a document and their attributes, ends found outside quoted values; false when a
// tag is left open or a text holds a '<' of its own.
bool compter_balises(std::string_view d, std::size_t* balises, std::size_t* attributs) {
  *balises = *attributs = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (d[i] != '<') continue;
    ++*balises;
    bool cite = false;
    for (++i; i < d.size() && (cite || d[i] != '>'); ++i) {
      if (d[i] == '"') cite = !cite;
      else if (!cite && d[i] == '=') ++*attributs;
      else if (!cite && d[i] == '<') return false;
    }
    if (i == d.size()) return false;
  }
  return true;
}

void exercer(const uint8_t* octets, size_t taille) {
  if (taille == 0) return;
  const uint8_t drapeaux = octets[0];
  std::vector<std::string> parts(5);
  std::size_t p = 1;
  for (std::size_t i = 0; i < 4 && p <= taille; ++i) {
    const void* nul = p < taille ? std::memchr(octets + p, 0, taille - p) : nullptr;
    const std::size_t fin = nul != nullptr ? static_cast<const uint8_t*>(nul) - octets : taille;
    parts[i].assign(reinterpret_cast<const char*>(octets + p), fin - p);
    p = fin + 1;
  }
  if (p < taille) parts[4].assign(reinterpret_cast<const char*>(octets + p), taille - p);

  // A value alone: never a markup character, nothing XML cannot hold.
  using thelvane::teleservices::Codage;
  const Codage codage = (drapeaux & 2) != 0 ? Codage::utf8 : Codage::windows1252;
  std::string texte, attribut;
  thelvane::teleservices::ajouter_texte_xml(texte, parts[3], codage);
  thelvane::teleservices::ajouter_attribut_xml(attribut, parts[3], codage);
  exiger(texte.find('<') == std::string::npos && texte.find('\r') == std::string::npos);
  exiger(attribut.find('<') == std::string::npos && attribut.find('"') == std::string::npos &&
         attribut.find_first_of("\t\n\r") == std::string::npos);
  exiger(document_valide(texte) && document_valide(attribut));

  // The patient card's assertion: as many tags and quotes as without any value.
  const AttributAssertion a{parts[2], parts[3]};
  const bool fournisseur = (drapeaux & 1) != 0;
  exiger(AssertionOrbile_Construire(parts[0].c_str(), "_id", "t", fournisseur, 1, &a,
                                    parts[1].c_str()) == 0);
  char serie[32] = {};
  const char* document = nullptr;
  AssertionOrbile_Generer("", "", &document, serie);  // no reader: hands back the buffer as it is
  exiger(document != nullptr);
  const std::string_view d(document);
  std::size_t balises = 0, attributs = 0;
  exiger(compter_balises(d, &balises, &attributs));
  exiger(balises == 14 && attributs == (fournisseur ? 7u : 6u));
  exiger(document_valide(d));
  const std::size_t carte = d.find(fournisseur ? "\"ApOB\">" : "\"ORBILE\">");
  exiger(carte != std::string_view::npos);
  const std::size_t debut = carte + (fournisseur ? 7 : 9);
  exiger(d.find('<', debut) >= debut + 12);

  // The practitioner's assertion over any certificate bytes, without a card: a status, never a
  // read past the bytes.
  const std::vector<uint8_t> der(parts[4].begin(), parts[4].end());
  const uint16_t longueur = static_cast<uint16_t>(der.size() > 0xFFFF ? 0xFFFF : der.size());
  const char* cps = nullptr;
  const uint16_t r = SAML_GenererAssertionCPS(der.empty() ? nullptr : der.data(), longueur, 1, &a,
                                              nullptr, &cps);
  exiger(r != 0 && cps != nullptr);
}

}  // namespace assertions_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  assertions_fuzz::exercer(data, size);
  return 0;
}
#endif

// libFuzzer harness of the XML layer: the input is scanned as a text (both scans, with and
// without the declaration required), read through value paths as a file, has a value replaced
// and is turned into its canonical text; entities are decoded and encoded. Every name and text
// handed to a handler must lie inside the scanned bytes (an exact copy, so that any read past
// them is caught); decoding never writes beyond its output.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "xml.h"

namespace xml_fuzz {

namespace {

using banc_fuzz::exiger;

const char* g_debut = nullptr;
size_t g_taille = 0;
size_t g_evenements = 0;
// Elements open at this point of the scan, about as the scanner counts them (an empty-element
// tag is open here between its two calls): no handler ever sees more than the bound.
int64_t g_profondeur = 0;
constexpr int64_t kProfondeurMaximum = 4096;

bool dedans(const char* p, size_t n) {
  return n == 0 || (p >= g_debut && static_cast<size_t>(p - g_debut) <= g_taille &&
                    n <= g_taille - static_cast<size_t>(p - g_debut));
}

int balise(int debut, const char* nom, uint16_t longueurNom, const char* attributs,
           uint16_t longueurAttributs) {
  exiger(dedans(nom, longueurNom) && dedans(attributs, longueurAttributs));
  ++g_evenements;
  const bool ouvre = longueurNom > 0 && nom[0] != '!' && nom[0] != '?';
  if (debut == 0 && g_profondeur > 0) --g_profondeur;
  if (debut != 0 && ouvre) ++g_profondeur;
  exiger(g_profondeur <= kProfondeurMaximum + 1);
  return 0;
}

int texte(const char* t, uint32_t longueur) {
  exiger(dedans(t, longueur));
  ++g_evenements;
  return 0;
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  // An exact heap copy: no terminator after the bytes.
  std::vector<char> copie(octets, octets + taille);
  g_debut = copie.data();
  g_taille = taille;
  // A scan that stops short says where, inside the text; one that ends says -1.
  const auto position_tenue = [&](int resultat) {
    const int64_t echec = ParcoursXML_PositionEchec();
    exiger(resultat == 1 ? echec == -1 : echec >= 0 && echec <= static_cast<int64_t>(taille));
  };
  for (int declaration : {0, 1}) {
    g_evenements = 0;
    g_profondeur = 0;
    position_tenue(ParcourirTexteXML(copie.data(), taille, declaration, balise, texte));
  }
  g_profondeur = 0;
  position_tenue(ParcourirTexteBalises(copie.data(), taille, balise, texte));
  const int64_t d = LongueurDeclarationXML(copie.data(), taille);
  exiger(d >= -1 && d <= static_cast<int64_t>(taille));

  // Entities: the output exactly as large as the input (decoding never grows a text).
  std::vector<char> sortie(taille + 1);
  const int64_t n = Xml_DecoderEntites(sortie.data(), sortie.size(), copie.data(), taille);
  exiger(n >= 0 && n <= static_cast<int64_t>(sortie.size()));
  std::vector<char> encode(taille * 5 + 1);
  const int64_t e = Xml_EncoderEntites(encode.data(), encode.size(), copie.data(), taille);
  exiger(e >= static_cast<int64_t>(taille) && e <= static_cast<int64_t>(encode.size()));
  char petit[3];
  Xml_DecoderEntites(petit, sizeof petit, copie.data(), taille);
  Xml_EncoderEntites(petit, sizeof petit, copie.data(), taille);

  // Value paths over the bytes as a file.
  const std::string fichier = banc_fuzz::ecrire("document.xml", octets, taille);
  char valeur[32];
  for (const char* chemin : {"PS.par|PS|Nom", "a|b", "a|b|*", "a|b||id",
                             "SOAP-ENV:Envelope|SOAP-ENV:Body|*"}) {
    for (int32_t occurrence : {0, 1, 2}) {
      const int32_t r =
          LireValeurXML(chemin, occurrence, "d", valeur, sizeof valeur, fichier.c_str());
      exiger(r >= 0 && std::strlen(valeur) < sizeof valeur);
    }
    LireValeurXMLOccurrence("a|*", 1, chemin, 1, "", valeur, sizeof valeur, fichier.c_str());
    exiger(std::strlen(valeur) < sizeof valeur);
  }
  Tampon* canonique = Xml_LireFichierTexte(fichier.c_str());
  if (canonique != nullptr) LibererTampon(canonique);
  EcrireValeurXML("a|b", 1, "<&\">", fichier.c_str());
  EcrireValeurXML("a|b||id", 1, "'\"", fichier.c_str());

  CollecteXML* collecte = CollecteXML_Creer();
  exiger(collecte != nullptr);
  CollecteXML_AjouterCheminSansPrefixe(collecte, "a|b");
  CollecteXML_AjouterValeurSansPrefixe(collecte, "x:a|y:b", copie.empty() ? "" : "v", 1);
  CollecteXML_ValeurSansPrefixe(collecte, "a|b", 1);
  CollecteXML_Detruire(collecte);
}

}  // namespace xml_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  xml_fuzz::exercer(data, size);
  return 0;
}
#endif

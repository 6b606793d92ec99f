// libFuzzer harness of the teleservice answer handlers: the input is scanned as an answer into
// the answer collection, has its body content and its signature element extracted (and the one
// taken out of the other), is rewritten with a namespace, and is written to a text window as
// UTF-8 XML. Every extracted block must lie inside the document.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "fenetres_texte.h"
#include "reponses_xml.h"

namespace reponses_xml_fuzz {

using banc_fuzz::exiger;

namespace {

struct Extrait {
  std::string octets;
  int32_t decalage = 0;
  int32_t taille = 0;
};

Extrait resultat(size_t taille) {
  const ResultatExtractionXML* r = ExtraitXML_Resultat();
  exiger(r != nullptr);
  Extrait e;
  if (r->octets != nullptr) {
    exiger(r->taille >= 0 && static_cast<size_t>(r->taille) <= taille && r->decalage >= 0 &&
           static_cast<size_t>(r->decalage) <= taille);
    e.octets.assign(r->octets, static_cast<size_t>(r->taille));
    e.decalage = r->decalage;
    e.taille = r->taille;
  }
  return e;
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  const std::vector<char> d(octets, octets + taille);
  CollecteXML* collecte = CollecteXML_Creer();
  exiger(collecte != nullptr);
  CollecteXML_AjouterCheminSansPrefixe(collecte, "Envelope|Body|ReponseIdb|Statut");
  CollecteXML_AjouterCheminSansPrefixe(collecte, "Envelope|Header|Jeton||id");
  ReponseXML_Debut(collecte);
  ParcourirTexteXML(d.data(), taille, 0, ReponseXML_Balise, ReponseXML_Texte);
  CollecteXML_InitialiserPortee(collecte);
  for (int32_t n = 1; n <= 3; ++n) {
    CollecteXML_ValeurSansPrefixe(collecte, "Envelope|Body|ReponseIdb|Statut", n);
    CollecteXML_ValeurDansPorteeSansPrefixe(collecte, "Envelope|Header|Jeton||id", n);
  }
  CollecteXML_Detruire(collecte);

  ExtraitXML_ContenuDebut("Envelope|Body|ReponseIdb");
  ParcourirTexteXML(d.data(), taille, 0, ExtraitXML_ContenuBalise, ExtraitXML_ContenuTexte);
  const Extrait contenu = resultat(taille);
  ExtraitXML_ContenuFin();
  ExtraitXML_ElementDebut("Envelope|Body|ReponseIdb|Signature");
  ParcourirTexteXML(d.data(), taille, 0, ExtraitXML_ElementBalise, ExtraitXML_ElementTexte);
  const Extrait element = resultat(taille);
  ExtraitXML_ElementFin();
  Tampon* reste = NouveauTampon();
  exiger(reste != nullptr);
  if (ExtraitXML_Retirer(contenu.octets.data(), contenu.taille, contenu.decalage,
                         element.decalage, element.taille, reste) == 1)
    exiger(LongueurTampon(reste) <= contenu.octets.size());
  LibererTampon(reste);

  ReecritureXML_Debut("urn:fuzz");
  ParcourirTexteXML(d.data(), taille, 0, ReecritureXML_Balise, ReecritureXML_Texte);
  exiger(ReecritureXML_Sortie() != nullptr);
  ReecritureXML_Fin();

  const std::string texte(d.data(), std::min<size_t>(taille, 4096));
  Fen_AjouterUtf8Xml(3, texte.c_str());
  Fen_AjouterXml(3, texte.c_str());
  Fen_AjouterUtf8(3, texte.c_str());
}

}  // namespace reponses_xml_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool fenetre = (Fen_Ouvrir(3), true);
  (void)fenetre;
  if (size > 256 * 1024) return 0;
  reponses_xml_fuzz::exercer(data, size);
  Fen_Vider(3);
  return 0;
}
#endif

// The yes/no controls (fonctions_controler.h).
#include "fonctions_controler.h"

#include "passage_fonction.h"
#include "reglementation.h"
#include "statuts_vod.h"

using namespace vod;

// Answers yes/no questions about an act by reading the request's fields in a fixed order, checking
// that none is left over, and asking the regulation for the answer at the reference date. One
// running status, cr, passes through the readers and the end check, and the rule is applied only
// while it is still 0. The rule's own status then replaces it and leaves through Passage::fin,
// while the answer goes into the caller's Booleen. The date is copied into the object, but the
// regulation is held by reference and must outlive it. The order of the reads is the layout of the
// request, so swapping two of them would hand the rule the wrong codes.
FonctionsControler::FonctionsControler(const Date& dateReference, ZoneVOD& zone, const SuperGroupe& description,
                                       Reglementation& reglementation)
    : Fonctions(&zone, description), dateReference_(dateReference), reglementation_(reglementation) {}

uint16_t FonctionsControler::C_Ccam(Booleen& resultat) {
  const Passage p(MOD_REGLES, "FonctionsControler::C_Ccam");
  uint16_t cr = 0;
  const Code specialite = lireCode(cr);
  const Code prestation = lireCode(cr);
  // Two fields are expected here; a third makes this check fail, so the rule is not run on a
  // request of the wrong shape.
  verifierFinDonnees(cr);
  if (cr == 0) cr = reglementation_.appliquerCCcam(specialite, prestation, dateReference_, resultat);
  return p.fin(cr);
}

uint16_t FonctionsControler::C_Age_1(Booleen& resultat) {
  const Passage p(MOD_REGLES, "FonctionsControler::C_Age_1");
  uint16_t cr = 0;
  const std::unique_ptr<Date> naissance = extraireDateNaissance(cr);
  const Code modificateur = lireCode(cr);
  verifierFinDonnees(cr);
  // The birth date is held by pointer and is dereferenced behind the test of cr, so this guard
  // must stay in front of the call.
  if (cr == 0) cr = reglementation_.appliquerCAge1(*naissance, modificateur, dateReference_, resultat);
  return p.fin(cr);
}

uint16_t FonctionsControler::C_Executant(Booleen& resultat) {
  const Passage p(MOD_REGLES, "FonctionsControler::C_Executant");
  uint16_t cr = 0;
  const Code specialite = lireCode(cr);
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  verifierFinDonnees(cr);
  if (cr == 0) cr = reglementation_.appliquerCExecutant(specialite, acte, activite, dateReference_, resultat);
  return p.fin(cr);
}

uint16_t FonctionsControler::C_Assurance(Booleen& resultat) {
  const Passage p(MOD_REGLES, "FonctionsControler::C_Assurance");
  uint16_t cr = 0;
  const Code nature = lireCode(cr);
  const Code acte = lireCode(cr);
  verifierFinDonnees(cr);
  if (cr == 0) cr = reglementation_.appliquerCAssurance(nature, acte, dateReference_, resultat);
  return p.fin(cr);
}

uint16_t FonctionsControler::C_Radio(Booleen& resultat) {
  const Passage p(MOD_REGLES, "FonctionsControler::C_Radio");
  uint16_t cr = 0;
  const Code agrement = lireCode(cr);
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  verifierFinDonnees(cr);
  if (cr == 0) cr = reglementation_.appliquerCRadio(agrement, acte, activite, dateReference_, resultat);
  return p.fin(cr);
}

uint16_t FonctionsControler::C_Age_2(Booleen& resultat) {
  const Passage p(MOD_REGLES, "FonctionsControler::C_Age_2");
  uint16_t cr = 0;
  const std::unique_ptr<Date> naissance = extraireDateNaissance(cr);
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  // The phase has its own reader, unlike the act and the activity, and comes last of the four
  // fields.
  const Code phase = lirePhase(cr);
  verifierFinDonnees(cr);
  if (cr == 0) cr = reglementation_.appliquerCAge2(*naissance, acte, activite, phase, dateReference_, resultat);
  return p.fin(cr);
}

uint16_t FonctionsControler::C_ForfaitCMU(Booleen& resultat) {
  const Passage p(MOD_REGLES, "FonctionsControler::C_ForfaitCMU");
  uint16_t cr = 0;
  const Code acte = lireCode(cr);
  Code forfait = lireCode(cr);
  verifierFinDonnees(cr);
  if (cr == 0) cr = reglementation_.appliquerCForfaitCMU(acte, forfait, dateReference_, resultat);
  return p.fin(cr);
}

/*
 * Handles the holiday calendars and the rule descriptions. A JourFerieCaisse row stores only a
 * position and a count; controlerLigne confronts them with the holiday table, and joursFeries then
 * resolves them into JourFerieListe rows. The holiday rows leave their period to the helpers
 * inherited from LigneDatee, while InformationRegle stands alone and refers to no other table
 * here.
 */
#include "lignes_calendrier.h"

#include "blocs.h"
#include "statuts_referentiel.h"
#include "table.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;

// ---- table 11 ----

uint16_t JourFerieCaisse::lireLigne(Lecteur* l) {
  LectureLigne r(l, "JourFerieCaisse");
  // The position and count are taken as read; whether they fit table 12 is left to controlerLigne,
  // since only the file reader is available here.
  if (r.codeRequisFixe(codeCaisse, "ERREUR : code caisse incorrect") ||
      r.court(positionPremierJourFerie, "position 1er jour ferie") ||
      r.court(nombreJoursFeries, "nombre de jours feries"))
    return r.echec();
  return r.succes();
}

uint16_t JourFerieCaisse::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "JourFerieCaisse");
  if (w.fixe(codeCaisse.c.data(), 3) || w.court(positionPremierJourFerie) || w.court(nombreJoursFeries))
    return w.echec();
  return w.succes();
}

void JourFerieCaisse::dump(unsigned short m) {
  dump_ligne::fixe(m, "Caisse", codeCaisse.c.data(), 3);
  dump_ligne::nombre(m, "Position 1er jour ferie", positionPremierJourFerie);
  dump_ligne::nombre(m, "Nombre de jours feries", nombreJoursFeries);
  Trace::ecrire(m, "%s", "");
}

uint16_t JourFerieCaisse::controlerLigne(const Table* joursFeries) const {
  blocs::debutControle("JourFerieCaisse");
  // A null message means the block is accepted; otherwise the text is the reason to trace.
  const char* message = blocs::verifier(positionPremierJourFerie, nombreJoursFeries, joursFeries, nullptr,
                                        "ERREUR : Position + nombre de jours feries d\xE9passe le nombre de lignes "
                                        "de la table Jours Feries Liste");
  if (message == nullptr) return blocs::finControle("JourFerieCaisse", vod::VOD_OK);
  // Names the fund before the reason, so the trace tells which row failed. The precision 3 is
  // required, as the code has no terminator.
  Trace::ecrire(MODULE_CHARGEMENT, "Code caisse %.3s :", codeCaisse.c.data());
  Trace::ecrire(MODULE_CHARGEMENT, "%s", message);
  return blocs::finControle("JourFerieCaisse", vod::VOD_ERR_LECTURE);
}

// Collects the rows through blocs::lignes and returns its status; 12 is the number of the table
// the block points into and must agree with the table given to controlerLigne.
uint16_t JourFerieCaisse::joursFeries(const SourceTables* referentiel, std::vector<JourFerieListe*>& resultat) const {
  return blocs::lignes(referentiel, 12, positionPremierJourFerie, nombreJoursFeries, resultat);
}

// ---- table 12 ----

uint16_t JourFerieListe::lireLigne(Lecteur* l) {
  LectureLigne r(l, "JourFerieListe");
  // The holiday is read with dateFin, not dateValide, because it may be unset. lirePeriode comes
  // last, as the period closes the row, and uses the same reader, returning true on failure like
  // the other calls.
  if (r.dateFin(jourFerie, "ERREUR : date jour ferie specifique incorrecte") ||
      r.codeRequis(typeJour, "ERREUR : type de jour incorrect") || lirePeriode(r))
    return r.echec();
  return r.succes();
}

uint16_t JourFerieListe::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "JourFerieListe");
  // Same order as lireLigne: 4 bytes of date, 1 of type, then the 8 of the period, 13 in all.
  if (w.date(jourFerie) || w.caractere(typeJour) || ecrirePeriode(w)) return w.echec();
  return w.succes();
}

void JourFerieListe::dump(unsigned short m) {
  dump_ligne::date(m, "Jour ferie specifique", jourFerie);
  dump_ligne::caractere(m, "Type de jour", typeJour);
  dumpPeriode(m);
  Trace::ecrire(m, "%s", "");
}

// ---- table 34 ----

uint16_t InformationRegle::lireLigne(Lecteur* l) {
  LectureLigne r(l, "InformationRegle");
  // Both labels are optional, having no absence message. The forcing indicator is one character
  // passed as a field of width 1, since codeOptionnel has no single-character form; it may
  // therefore be blank, whereas the rule type may not.
  if (r.codeRequisFixe(identifiant, "ERREUR : Code identifiant regle invalide") ||
      r.variable(libellePrincipal, "libelle principal") || r.variable(libelleSecondaire, "libelle secondaire") ||
      r.codeRequis(typeRegle, "ERREUR : type de regle invalide") ||
      r.codeRequisFixe(referenceRegleCdC, "ERREUR : Reference regle CdC invalide") ||
      r.codeOptionnel(&indicateurForcage, 1, "ERREUR : indicateur de forcage invalide"))
    return r.echec();
  return r.succes();
}

uint16_t InformationRegle::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "InformationRegle");
  // The widths 9 and 10 repeat those of the Fixe members and must change with them. Absent labels
  // still take their terminator, which keeps the later fields in place on reading.
  if (w.fixe(identifiant.c.data(), 9) || w.variable(libellePrincipal) || w.variable(libelleSecondaire) ||
      w.caractere(typeRegle) || w.fixe(referenceRegleCdC.c.data(), 10) || w.caractere(indicateurForcage))
    return w.echec();
  return w.succes();
}

void InformationRegle::dump(unsigned short m) {
  dump_ligne::fixe(m, "Identifiant", identifiant.c.data(), 9);
  dump_ligne::texte(m, "Libelle principal", libellePrincipal);
  dump_ligne::texte(m, "Libelle secondaire", libelleSecondaire);
  dump_ligne::caractere(m, "Type de regle", typeRegle);
  dump_ligne::fixe(m, "Reference regle CdC", referenceRegleCdC.c.data(), 10);
  dump_ligne::caractere(m, "Indicateur de forcage", indicateurForcage);
  Trace::ecrire(m, "%s", "");
}

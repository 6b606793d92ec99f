// The regulatory checks: each answers one question on acts outside an invoice control. Most run
// one or a few regulatory rules on a private error and turn a raised error into the answer faux;
// the errors themselves are never reported, and no verifiability or forcing applies.
#include <string>

#include "outils_regles.h"
#include "reglementation.h"

using regles::M;
using namespace regles::outils;

namespace {

constexpr const char* R = "Reglementation";

// The exit line of a yes/no check: its status and its answer.
uint16_t finBooleen(const char* operation, uint16_t statut, const Booleen& resultat) {
  Trace::fin(M, "Reglementation::%s << OUT : cr = 0x%04X, r\xE9sultat = %s", operation, statut,
             vraiFaux(resultat.lireValeur()));
  return statut;
}

// A rule raised its error: the private error's code is filled.
bool leve(const Erreur& e) { return e.code.estRenseigne(); }

// The date's text; the dates share one buffer, so each is copied before the next is read.
std::string texte(const Date& d) { return d.lireValeur(); }

}  // namespace

// The two rules have different outcomes. An error from Prod170 becomes the status
// REGLES_ERR_CODE_REGROUPEMENT and leaves resultat alone; one from Prod211 becomes the answer N.
// In the tests ACO gives O on 31/12/2006 and N on 01/01/2007, while ADC gives the status.
uint16_t Reglementation::appliquerCCcam(const Code& specialite, const Code& prestation, const Date& date,
                                        Booleen& resultat) {
  Trace::debut(M, "Reglementation::appliquerCCcam >> IN");
  Trace::ecrire(M, "specialite = %s, prestation = %s, date = %s", specialite.lireValeur(), prestation.lireValeur(),
                date.lireValeur());
  Erreur e;
  uint16_t statut = appliquerProd170(prestation, date, e);
  if (statut == vod::VOD_OK && leve(e)) statut = regles::REGLES_ERR_CODE_REGROUPEMENT;
  // Runs only with e still blank, so one Erreur can serve both rules and leve(e) below speaks for
  // Prod211 alone.
  if (statut == vod::VOD_OK) statut = appliquerProd211(specialite, prestation, date, e);
  // Written on success only: after a failure the caller still has the value it passed in.
  if (statut == vod::VOD_OK) resultat = Booleen(leve(e) ? 'N' : 'O');
  return finBooleen("appliquerCCcam", statut, resultat);
}

uint16_t Reglementation::appliquerCAge1(const Date& dateNaissance, const Code& modificateur, const Date& date,
                                        Booleen& resultat) {
  Trace::debut(M, "Reglementation::appliquerCAge1 >> IN");
  const std::string naissance = texte(dateNaissance);
  Trace::ecrire(M, "dateNaissance = %s, modificateur = %s, date = %s", naissance.c_str(), modificateur.lireValeur(),
                date.lireValeur());
  // The comparison is strict: an act on the birth date goes on to the rule, and one a day earlier
  // is refused with a status, resultat unchanged.
  if (date < dateNaissance) return finBooleen("appliquerCAge1", regles::REGLES_ERR_AVANT_NAISSANCE, resultat);
  ListeCodes un;
  uint16_t statut = un.ajouterElement(modificateur);
  Erreur e;
  // Prod555 takes a list of modifiers, hence the list of one, and wants date before dateNaissance.
  if (statut == vod::VOD_OK) statut = appliquerProd555(un, date, dateNaissance, e);
  if (statut == vod::VOD_OK) resultat = Booleen(leve(e) ? 'N' : 'O');
  return finBooleen("appliquerCAge1", statut, resultat);
}

uint16_t Reglementation::appliquerCExecutant(const Code& specialite, const Code& acte, const Code& activite,
                                             const Date& date, Booleen& resultat) {
  Trace::debut(M, "Reglementation::appliquerCExecutant >> IN");
  Trace::ecrire(M, "specialite = %s, acte = %s, activite = %s, date = %s", specialite.lireValeur(), acte.lireValeur(),
                activite.lireValeur(), date.lireValeur());
  Erreur e;
  const uint16_t statut = appliquerProd670(acte, activite, date, specialite, e);
  if (statut == vod::VOD_OK) resultat = Booleen(leve(e) ? 'N' : 'O');
  return finBooleen("appliquerCExecutant", statut, resultat);
}

uint16_t Reglementation::appliquerCAssurance(const Code& natureAssurance, const Code& acte, const Date& date,
                                             Booleen& resultat) {
  Trace::debut(M, "Reglementation::appliquerCAssurance >> IN");
  Trace::ecrire(M, "natureAssurance = %s, acte = %s, date = %s", natureAssurance.lireValeur(), acte.lireValeur(),
                date.lireValeur());
  Erreur e;
  const uint16_t statut = appliquerProd890(acte, natureAssurance, e);
  if (statut == vod::VOD_OK) resultat = Booleen(leve(e) ? 'N' : 'O');
  return finBooleen("appliquerCAssurance", statut, resultat);
}

uint16_t Reglementation::appliquerCRadio(const Code& agrementRadio, const Code& acte, const Code& activite,
                                         const Date& date, Booleen& resultat) {
  Trace::debut(M, "Reglementation::appliquerCRadio >> IN");
  Trace::ecrire(M, "agrementRadio = %s, acte = %s, activite = %s, date = %s", agrementRadio.lireValeur(),
                acte.lireValeur(), activite.lireValeur(), date.lireValeur());
  Erreur e;
  // The approval counts only where the act and activity need one: with agrementRadio 0, AAFA001
  // gives N for activity 1 and O for activity 4.
  const uint16_t statut = appliquerProd895A(acte, activite, agrementRadio, date, e);
  if (statut == vod::VOD_OK) resultat = Booleen(leve(e) ? 'N' : 'O');
  return finBooleen("appliquerCRadio", statut, resultat);
}

uint16_t Reglementation::appliquerCForfaitCMU(const Code& acte, Code& forfaitCMU, const Date& date,
                                              Booleen& resultat) {
  Trace::debut(M, "Reglementation::appliquerCForfaitCMU >> IN");
  Trace::ecrire(M, "acte = %s, forfaitCMU = %s, date = %s", acte.lireValeur(), forfaitCMU.lireValeur(),
                date.lireValeur());
  Erreur e;
  const uint16_t statut = appliquerProd930(acte, forfaitCMU, date, e);
  if (statut == vod::VOD_OK) resultat = Booleen(leve(e) ? 'N' : 'O');
  return finBooleen("appliquerCForfaitCMU", statut, resultat);
}

// Prod696 first decides whether the act is dental; Prod720 and Prod730 then test the age, and an
// error from either gives N. Born 02/06/2002, a patient is one day short of 18 on 01/06/2020 and
// gets N for AAFA001 phase 1; born 01/06/2002, O.
uint16_t Reglementation::appliquerCAge2(const Date& dateNaissance, const Code& acte, const Code& activite,
                                        const Code& phase, const Date& date, Booleen& resultat) {
  Trace::debut(M, "Reglementation::appliquerCAge2 >> IN");
  const std::string naissance = texte(dateNaissance);
  Trace::ecrire(M, "dateNaissance = %s, acte = %s, activite = %s, phase = %s, date = %s", naissance.c_str(),
                acte.lireValeur(), activite.lireValeur(), phase.lireValeur(), date.lireValeur());
  if (date < dateNaissance) return finBooleen("appliquerCAge2", regles::REGLES_ERR_AVANT_NAISSANCE, resultat);
  // Set after the birth date test and before the first rule, so from here a failure returns its
  // status with O in resultat, not the caller's value. The tests expect this for an unknown phase.
  resultat = Booleen('O');
  Booleen dentaire;
  uint16_t statut = appliquerProd696(acte, activite, date, dentaire);
  // The phase's age limits are checked for dental acts only: any other act is allowed.
  if (statut != vod::VOD_OK || !dentaire.lireValeur()) return finBooleen("appliquerCAge2", statut, resultat);
  Erreur e;
  statut = appliquerProd720(acte, activite, phase, date, dateNaissance, e);
  if (statut == vod::VOD_OK && leve(e)) {
    resultat = Booleen('N');
    return finBooleen("appliquerCAge2", statut, resultat);
  }
  if (statut == vod::VOD_OK) statut = appliquerProd730(acte, activite, phase, date, dateNaissance, e);
  if (statut == vod::VOD_OK && leve(e)) resultat = Booleen('N');
  return finBooleen("appliquerCAge2", statut, resultat);
}

// Appends one answer per entry of dents, in their order, after what resultats already holds. A
// failed Prod696 appends nothing; a failed Prod695 still appends N for each tooth. With AAFA001
// phase 2, teeth 11, 21, 12, 23 give N, O, N, O.
uint16_t Reglementation::appliquerCDent(const Code& acte, const Code& activite, const Code& phase,
                                        const ListeCodes& dents, const Date& date, TypeListe<Booleen>& resultats) {
  Journal j(R, "appliquerCDent");
  Trace::ecrire(M, "acte = %s, activite = %s, phase = %s, date = %s", acte.lireValeur(), activite.lireValeur(),
                phase.lireValeur(), date.lireValeur());
  auto fauxPourChaque = [&](uint16_t statut) {
    for (uint16_t i = 0; i < dents.lireNombreElements(); ++i) {
      const uint16_t s = resultats.ajouterElement(Booleen('N'));
      if (s != vod::VOD_OK) return s;
    }
    return statut;
  };
  Booleen dentaire;
  uint16_t statut = appliquerProd696(acte, activite, date, dentaire);
  if (statut != vod::VOD_OK) return j.fin(statut);
  if (!dentaire.lireValeur()) return j.fin(fauxPourChaque(vod::VOD_OK));
  Booleen numerote;
  statut = appliquerProd695(acte, activite, phase, numerote);
  // Two cases share this exit, a failed read and a phase that ignores tooth numbers; only the
  // returned status tells them apart.
  if (statut != vod::VOD_OK || !numerote.lireValeur()) return j.fin(fauxPourChaque(statut));
  Erreur e;
  for (uint16_t i = 0; i < dents.lireNombreElements(); ++i) {
    ListeCodes une;
    statut = une.ajouterElement(dents[i]);
    if (statut == vod::VOD_OK) statut = appliquerProd710(acte, activite, phase, une, e);
    const bool incompatible = statut == vod::VOD_OK && leve(e);
    const uint16_t ajout = resultats.ajouterElement(Booleen(incompatible ? 'N' : 'O'));
    if (statut != vod::VOD_OK) return j.fin(statut);
    if (ajout != vod::VOD_OK) return j.fin(ajout);
    if (incompatible) e.initialiser();  // the next tooth starts clean
  }
  return j.fin(vod::VOD_OK);
}

// compatibilite is read as well as written. 2 and 3 mean a shared procedure, with categories that
// do or do not go together; 4 means acte1 lists acte2 as incompatible. If neither step finds
// anything, a 2, 3 or 4 from the caller stays and other content becomes 1. procedure is written
// only when one is shared.
uint16_t Reglementation::appliquerCCompatibilite(const Code& acte1, const Code& activite1, const Code& numeroPS1,
                                                 const Code& acte2, const Code& activite2, const Code& numeroPS2,
                                                 const Date& date, Code& compatibilite, Code& procedure) {
  Trace::debut(M, "Reglementation::appliquerCCompatibilite >> IN");
  Trace::ecrire(M, "acte1 = %s, activite1 = %s, numeroPS1 = %s, acte2 = %s, activite2 = %s, numeroPS2 = %s, date = %s",
                acte1.lireValeur(), activite1.lireValeur(), numeroPS1.lireValeur(), acte2.lireValeur(),
                activite2.lireValeur(), numeroPS2.lireValeur(), date.lireValeur());
  auto fin = [&](uint16_t statut) {
    Trace::fin(M, "Reglementation::appliquerCCompatibilite << OUT : cr = 0x%04X, compatibilite = %s", statut,
               compatibilite.lireValeur());
    return statut;
  };
  uint16_t statut = vod::VOD_OK;
  // Both the activity and the practitioner must match, or only the incompatibility list counts:
  // ZBAA001 and ZBAA003 share PROC002, yet for practitioners P1 and P2 the code is 1.
  if (egal(activite1, activite2) && egal(numeroPS1, numeroPS2)) {
    // One association: the acts of one procedure go together when both medical categories are
    // among those that may (concept 3).
    ListeCodes procedures1, procedures2, communes;
    statut = lecture_->rechercherProcedures(acte1, date, procedures1);
    if (statut == vod::VOD_OK) statut = lecture_->rechercherProcedures(acte2, date, procedures2);
    if (statut == vod::VOD_OK) statut = communes.intersectionListe(procedures1, procedures2);
    if (statut != vod::VOD_OK) return fin(statut);
    if (communes.lireNombreElements() != 0) {
      Code categorie1, categorie2;
      ListeCodes ensemble;
      statut = lecture_->rechercherCategorieMedicale(acte1, activite1, date, categorie1);
      if (statut == vod::VOD_OK) statut = lecture_->rechercherCategorieMedicale(acte2, activite2, date, categorie2);
      if (statut == vod::VOD_OK) statut = lecture_->rechercherValeursConcept(3, date, ensemble);
      const bool vont = statut == vod::VOD_OK && ensemble.contient(categorie1) && ensemble.contient(categorie2);
      compatibilite = Code(vont ? '2' : '3');
      procedure = communes[0];
      // A 3 is final and skips the incompatibility list: under activity 4, ZBAA001 and ZBAA002
      // give 3 although the first lists the second.
      if (!vont) return fin(statut);
    }
  }
  ListeCodes incompatibles;
  // Only acte1's list is read, so the order of the two acts matters.
  statut = lecture_->rechercherActesIncompatibles(acte1, date, incompatibles);
  if (statut != vod::VOD_OK) return fin(statut);
  // Overrides a 2 set above but leaves procedure: ZBAA001 and ZBAA002 under activity 1 end with 4
  // and PROC001.
  if (incompatibles.contient(acte2))
    compatibilite = Code('4');
  else if (!egal(compatibilite, "2") && !egal(compatibilite, "3") && !egal(compatibilite, "4"))
    compatibilite = Code('1');
  return fin(vod::VOD_OK);
}

// Goes through the pairs in line order, then the categories. The first pair not foreseen sets N,
// and if none does the type becomes P. When every act is dental, P turns into D and anything else
// into E. An incompatible pair ends with a status, and an N set by an earlier pair then stays.
uint16_t Reglementation::appliquerCAssociation(AssociationCCAM& association) {
  Trace::debut(M, "Reglementation::appliquerCAssociation >> IN");
  association.dump(false);
  const std::vector<LigneCCAM*>& lignes = association.lignes();
  // Checked before each typing in the pair scan, so a type already there is kept until the dental
  // step.
  auto sansType = [&] { return association.lireTypeAssociation() == nullptr; };
  auto typer = [&](char t) {
    const Code type(t);
    association.copyTypeAssociation(&type);
  };
  auto fin = [&](uint16_t statut) {
    if (statut == vod::VOD_OK)
      Trace::fin(M, "Reglementation::appliquerCAssociation << OUT : cr = 0x%04X, type d'association = %s", statut,
                 ou(association.lireTypeAssociation()).lireValeur());
    else
      Trace::fin(M, "Reglementation::appliquerCAssociation << OUT : cr = 0x%04X", statut);
    return statut;
  };
  for (std::size_t i = 0; i < lignes.size(); ++i) {
    const LigneCCAM& I = *lignes[i];
    for (std::size_t k = i + 1; k < lignes.size(); ++k) {
      const LigneCCAM& K = *lignes[k];
      // New codes for each pair: appliquerCCompatibilite keeps a 2, 3 or 4 it is given, so a
      // shared variable would carry one pair's result into the next.
      Code compatibilite, procedure;
      uint16_t statut = appliquerCCompatibilite(acte(I), activite(I), numeroPS(I), acte(K), activite(K),
                                                numeroPS(K), association.date(), compatibilite, procedure);
      if (statut != vod::VOD_OK) return fin(statut);
      if (egal(compatibilite, "3") || egal(compatibilite, "4")) {
        Trace::erreur(M, "Erreur C_Association");
        return fin(regles::REGLES_ERR_ASSOCIATION_INCOMPATIBLE);
      }
      // 1 only says that nothing rules the pair out; K's act must also be among those listed as
      // compatible with I's.
      if (egal(compatibilite, "1")) {
        ListeCodes compatibles;
        statut = lecture_->rechercherActesCompatibles(acte(I), activite(I), association.date(), compatibles);
        if (statut != vod::VOD_OK) return fin(statut);
        if (!compatibles.contient(acte(K)) && sansType()) typer('N');
      } else if (egal(compatibilite, "2") && sansType()) {
        typer('N');
      }
    }
  }
  // A single act has no pair to examine, so it arrives here untyped and gets P.
  if (sansType()) typer('P');
  // Every act dental (concept 4): "D" for a foreseen association, "E" otherwise.
  auto dentaire = [&] { typer(egal(ou(association.lireTypeAssociation()), "P") ? 'D' : 'E'); };
  ListeCodes dentaires;
  const Date& premiere = lignes.empty() ? association.date() : regles::outils::date(*lignes[0]);
  uint16_t statut = lecture_->rechercherValeursConcept(4, premiere, dentaires);
  for (std::size_t i = 0; statut == vod::VOD_OK && i < lignes.size(); ++i) {
    Code categorie;
    statut = lecture_->rechercherCategorieMedicale(acte(*lignes[i]), activite(*lignes[i]),
                                                   regles::outils::date(*lignes[i]), categorie);
    if (statut == vod::VOD_OK && !dentaires.contient(categorie)) return fin(vod::VOD_OK);
  }
  dentaire();
  return fin(statut);
}

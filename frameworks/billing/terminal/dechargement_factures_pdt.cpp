// KOB_DechargerFacturesPdT: the workstation invoices loaded into the portable reader terminal,
// brought back block by block into a working zone ("ZoneTla") by the business scripts, then
// merged by them with the workstation's own copy given as input ("ZoneEntree", invoice groups 156
// and 166) into the output zone ("ZoneSortie"). The terminal's fleet-tracking configuration
// article takes part in the merge as the invoice configuration article ("ZoneSSP").
//
// Request (kind 09) answered with code 04: the total size on 6 digits at 45, the number of
// invoices on 2 digits at 51, the largest block in kilobytes at 53 (a largest block of 0: nothing
// to unload). Record request: 01 04 00 00 09 02 for the dialogue's first exchange, 03 after the
// first block converted. Record answer: status, code (only 00 00 goes on), one block of invoice
// data that the script "KOB_TLA_DechargerMEFFACTUREsPdt140" converts from "MsgLecteur", giving
// the last-invoice, end-of-invoice and fleet-tracking marks.
//
// The output holds both input totals, 104 bytes per input invoice and, when the terminal set the
// fleet-tracking mark, the invoice configuration article. Unlike the other unloads this one does
// not trim its output: with nothing to unload the caller's count stays as it was.
#include <cstring>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "appel_script.h"
#include "cadre_operation.h"
#include "cp1252.h"
#include "chargement_tla.h"
#include "dechargement_fse.h"
#include "dechargement_tla.h"
#include "dictionnaire.h"
#include "hote_script.h"
#include "lecteur_parc.h"
#include "message_lecteur.h"
#include "pont_script.h"
#include "recherches_b2.h"
#include "services_attendus.h"
#include "suivi_parc/suivi_parc.h"
#include "terminal_kob.h"
#include "zone_sortie.h"

namespace kob {

namespace {

using chargement::Liaison;
using chargement::Tampon;
using namespace thelvane::cp1252;

constexpr int MODULE = MODULE_OPERATIONS;
constexpr const char* NOM_SESSION = "KOB_DechgFactPdT";
constexpr uint8_t FONCTION_DEMANDE = 40;
constexpr uint8_t NATURE = 0x09;
constexpr uint16_t GROUPE_FSE = 156, GROUPE_DRE = 166;
constexpr uint8_t MODE_CONTROLE_B2 = 1;
constexpr uint64_t PAR_FACTURE = 104;
constexpr uint16_t KILO = 1024;
constexpr uint8_t PREMIER = 0x02, SUIVANT = 0x03;
constexpr uint16_t REPONSE_MIN = 3;
constexpr Statut NON_GERE = 0xF022;

jsval entier(uint64_t v) { return INT_TO_JSVAL(static_cast<int32_t>(v & 0x3FFFFFFF)); }

// A script run; `si_impossible` when the engine cannot run it; output parameters read into
// `sorties` (each left as it was when it cannot be read).
Statut executer(const char* nom, std::initializer_list<jsval> arguments, Statut si_impossible,
                std::initializer_list<int64_t*> sorties = {}) {
  AppelScript appel;
  if (const Statut s = appel.statut_creation(); s != KOB_OK) return s;
  const Statut s = appel.appeler(nom, arguments);
  if (s == KOB_ERR_EXECUTION_SCRIPT) return si_impossible;
  if (s != KOB_OK) return s;
  uint8_t i = 0;
  for (int64_t* sortie : sorties) appel.lire_entier(i++, sortie);
  return KOB_OK;
}

// What the input and the terminal hold, and the working zone that the record loop fills.
struct Dechargement {
  uint16_t nb_fse = 0, nb_dre = 0;
  uint64_t taille_fse = 0, taille_dre = 0;
  dechargement_fse::Parc parc;
  bool marque_parc = false;
  // The working zone's one block (common allocator: a script that resizes the zone frees it)
  // and the bytes the scripts wrote into it.
  uint8_t* travail = nullptr;
  uint64_t taille_travail = 0, lg_travail = 0;
  Dechargement() = default;
  Dechargement(const Dechargement&) = delete;
  Dechargement& operator=(const Dechargement&) = delete;
  ~Dechargement() { liberer(travail); }
};

// The input checks: the zone well formed, one of function 23's input groups present, the two
// control scripts, the count and size of each invoice group.
Statut controler_entree(ZData entree, uint16_t zone_entree, const char* numfact, Dechargement& d) {
  if (const Statut s = KOB_LIE(MC_usControlerFormatZoneMemoire)(zone_entree); s != KOB_OK) return s;
  if (const Statut s = usCTUnGrpInPresents(FONCTION_DECHARGER_FACTURES, entree); s != KOB_OK) return s;
  if (const Statut s = executer("KOB_TLA_CtrlDechargerFactures", {}, KOB_ERR_EXECUTION_SCRIPT); s != KOB_OK)
    return s;
  if (const Statut s = usTLAControleFacturesPdT(numfact, GROUPE_FSE, MODE_CONTROLE_B2, &d.nb_fse, &d.taille_fse);
      s != KOB_OK)
    return s;
  return usTLAControleFacturesPdT(numfact, GROUPE_DRE, MODE_CONTROLE_B2, &d.nb_dre, &d.taille_dre);
}

// One block converted by the script from "MsgLecteur" into "ZoneTla": its three marks.
Statut convertir_bloc(uint8_t* bloc, uint16_t recu, int64_t* dernier, int64_t* fin, int64_t* parc) {
  ZoneScript message;
  if (const Statut s = message.enregistrer(bloc, recu, 0, "MsgLecteur"); s != KOB_OK) return s;
  *dernier = *fin = *parc = 0;
  const Statut s = executer("KOB_TLA_DechargerMEFFACTUREsPdt140", {entier(recu)}, KOB_OK, {dernier, fin, parc});
  const Statut l = message.liberer();
  return s != KOB_OK ? s : l;
}

Statut boucle(const Liaison& l, const dechargement_fse::Annonce& a, Dechargement& d) {
  dechargement_fse::Parc& parc = d.parc;
  if (parc.article != nullptr)
    usSSP_DonneArticleConfiguration(parc.article, parc.lg_article, &parc.article_facture, &parc.lg_article_facture);
  int64_t taille = 0;
  executer("KOB_TLA_DechargerFactureTaille",
           {INT_TO_JSVAL(a.nombre), entier(a.total), entier(parc.lg_article_facture), INT_TO_JSVAL(0)}, KOB_OK,
           {&taille});
  d.taille_travail = taille > 0 ? static_cast<uint64_t>(taille) : 1;
  d.travail = static_cast<uint8_t*>(allouer_zero(d.taille_travail));
  Statut r = d.travail != nullptr ? KOB_OK : KOB_ERR_MEMOIRE;
  ZoneScript zone_tla;
  if (r == KOB_OK) r = zone_tla.enregistrer_groupes(d.travail, d.taille_travail, 0, "ZoneTla");
  Tampon reponse(static_cast<uint64_t>(a.bloc_max) * KILO);
  if (r == KOB_OK && !reponse.ok()) r = KOB_ERR_MEMOIRE;
  bool premier = true;
  int64_t dernier = 0;
  for (uint16_t n = 1; n <= a.nombre && r == KOB_OK; ++n) {
    int64_t fin = 0;
    while (r == KOB_OK && fin == 0) {
      const uint8_t message[] = {0x01, 0x04, 0x00, 0x00, NATURE, premier ? PREMIER : SUIVANT};
      uint16_t recu = 0;
      r = chargement::echanger(l, message, sizeof message, reponse, &recu);
      if (r == KOB_OK) r = dechargement::controler_enregistrement(l, reponse.data(), recu, REPONSE_MIN, 0);
      int64_t marque_parc = 0;
      if (r == KOB_OK) r = convertir_bloc(reponse.data(), recu, &dernier, &fin, &marque_parc);
      if (r == KOB_OK && marque_parc != 0) d.marque_parc = true;
      if (r == KOB_OK) premier = false;
    }
  }
  if (r == KOB_OK && dernier == 0) r = KOB_ERR_NATURE_DIALOGUE;
  r = dechargement::fin_dialogue(l, r);
  SSP_KOBTraitementFacture(r == KOB_OK ? 1 : 0);
  // A script that resized the zone left its bytes in another block (the first one freed).
  uint8_t* bloc = nullptr;
  if (zone_tla.enregistree() && zone_tla.lire_buffer(&bloc, &d.lg_travail) == KOB_OK && bloc != nullptr)
    d.travail = bloc;
  if (d.lg_travail > d.taille_travail) d.taille_travail = d.lg_travail;
  zone_tla.liberer();
  return r;
}

// The merge of the working zone, the invoice configuration article and the input into output
// block 0 by "KOB_TLA_DechargerFACPdT_SynchroES140"; on success the output is that one block.
Statut fusionner(Dechargement& d, ZData* sortie) {
  ZoneScript zone_tla, zone_ssp, zone_sortie;
  Statut s = zone_tla.enregistrer_groupes(d.travail, d.taille_travail, d.lg_travail, "ZoneTla");
  const uint32_t lg_article = d.marque_parc ? d.parc.lg_article_facture : 0;
  if (s == KOB_OK && lg_article != 0)
    s = zone_ssp.enregistrer(d.parc.article_facture, lg_article, 0, "ZoneSSP");
  if (s == KOB_OK) s = zone_sortie.enregistrer_groupes(sortie->TZData[0], sortie->TTailleZone[0], 0, "ZoneSortie");
  if (s == KOB_OK) s = executer("KOB_TLA_DechargerFACPdT_SynchroES140", {entier(lg_article)}, KOB_OK);
  zone_tla.liberer();
  zone_ssp.liberer();
  // A script that resized "ZoneSortie" freed output block 0: the block is the zone's from now on.
  uint8_t* bloc = nullptr;
  uint64_t ecrit = 0;
  if (zone_sortie.enregistree() && zone_sortie.lire_buffer(&bloc, &ecrit) == KOB_OK && bloc != nullptr) {
    sortie->TZData[0] = bloc;
    if (s == KOB_OK) {
      sortie->TTailleZone[0] = ecrit;
      sortie->sNbZData = 1;
    }
  }
  zone_sortie.liberer();
  return s;
}

}  // namespace

Statut usLECDechargerFacturesPdT(const dechargement::Ressources& res, const char* pcCodePorteur,
                                 const char* pcNumFact, ZData entree, uint16_t usZoneEntree, ZData* ptZDataOut) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_INFO, "usLECDechargerFacturesPdT >> IN");
  Dechargement d;
  Statut r = dechargement::controler_parametres(res, NOM_SESSION, pcNumFact, true);
  if (r == KOB_OK) r = controler_entree(entree, usZoneEntree, pcNumFact, d);
  if (r == KOB_OK && d.nb_fse > 0) dechargement_fse::demander_article(res, &d.parc);
  uint16_t lecteur = 0;
  if (r == KOB_OK) r = dechargement::initialiser_lecteur(res, &lecteur);
  if (r == KOB_OK)
    r = chargement::en_session(NOM_SESSION, lecteur, res.mode_tl, [&](const Liaison& l) -> Statut {
      dechargement_fse::Annonce a;
      const Statut s =
          dechargement_fse::demander_factures(FONCTION_DEMANDE, NATURE, l, res, pcCodePorteur, pcNumFact, &a);
      if (s == NON_GERE) tracer(MODULE, NIVEAU_ERREUR, "%s", "Lecteur 131 non géré"_w1252.c_str());
      if (s != KOB_OK || a.bloc_max == 0) return s;
      if (const Statut b = boucle(l, a, d); b != KOB_OK) return b;
      const uint64_t taille = d.taille_fse + d.taille_dre + PAR_FACTURE * (uint64_t{d.nb_fse} + d.nb_dre) +
                              (d.marque_parc ? d.parc.lg_article_facture : 0);
      if (const Statut t = usMEMCalculeEtAlloueZoneSortie(FONCTION_DECHARGER_FACTURES, taille, ptZDataOut);
          t != KOB_OK)
        return t;
      return fusionner(d, ptZDataOut);
    });
  if (r == KOB_OK && d.nb_fse > 0) r = usSSP_ReinitArticleConfiguration(d.parc.article, d.parc.lg_article);
  if (!d.marque_parc) usSSPLibererStockSSP();
  tracer(MODULE, NIVEAU_INFO, "usLECDechargerFacturesPdT << OUT");
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

}  // namespace kob

uint16_t KOB_DechargerFacturesPdT(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                  const char* pcCodePorteur, const char* pcNumFact, int16_t sNbZDataIn,
                                  uint8_t** TZDataIn, uint64_t* TTailleZoneIn, int16_t* psNbZDataOut,
                                  uint8_t** TZDataOut, uint64_t* TTailleZoneOut) {
  return kob::dechargement::entree_dechargement_avec_entree(
      "KOB_DechargerFacturesPdT", pcNomRessourcePS, pcNomRessourceLecteur, pcCodePorteur, pcNumFact, sNbZDataIn,
      TZDataIn, TTailleZoneIn, psNbZDataOut, TZDataOut, TTailleZoneOut, kob::usLECDechargerFacturesPdT);
}

// KOB_ChargerFacturesPdT: workstation invoices (groups 152 FSE and 162 DRE of the input zone,
// field 2 each) copied into the portable reader terminal. The checks and the business-script
// controls come first, before any dialogue; then each invoice is prepared: ciphered by the
// terminal (its cipher dialogue, reader messages 52 to 54), handed ciphered to the output script
// ("KOB_TLA_FactureOut", which fills the caller's output zone), masked (mode 3), and its terminal
// record built by the business scripts into the work zone "TlaOut"; last the transfer of that
// zone (transfert_factures_pdt.h).
//
// A terminal that refuses the cipher (0xF022) does not cipher at all: from the first refusal on,
// the load goes on as for such a terminal (FSE in clear, records of "KOB_TLA_AjoutDansTla131")
// and a DRE is refused with 0xC300. A ciphering terminal's record carries the SHA-1 digest of
// the invoice less its first 128 and last 32 bytes, and the 4 bytes of the cipher dialogue: an
// invoice under 160 bytes has no such bytes, and since which terminal it is only shows once the
// terminal answered, such an invoice is refused (0xF0FF) before any dialogue about it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "api_lecteurs.h"
#include "appel_script.h"
#include "cadre_operation.h"
#include "chiffrement.h"
#include "codec_zone.h"
#include "controles_arguments.h"
#include "dictionnaire.h"
#include "enregistrements_b2.h"
#include "etat_carte.h"
#include "initialisation_kob.h"
#include "lecteur_kob.h"
#include "lecteur_parc.h"
#include "hote_script.h"
#include "masquage_factures.h"
#include "pont_script.h"
#include "recherches_b2.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"
#include "terminal_kob.h"
#include "transfert_factures_pdt.h"
#include "zone_memoire.h"
#include "zone_sortie.h"

namespace kob {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
// The masking and cipher services' mode for this load.
constexpr char MODE_FACTURES = '3';
constexpr uint8_t SORTE_FSE = 1, SORTE_DRE = 2;
// The invoice control's mode of "KOB_TLA_ControleB2".
constexpr uint8_t MODE_CONTROLE_B2 = 2;
// The digest leaves out the first record and the last 32 bytes.
constexpr uint64_t DEBUT_CONDENSAT = 128, HORS_CONDENSAT = 160;
constexpr std::size_t TAILLE_CONDENSAT = 20, TAILLE_ALEA = 4;
// Room the output scripts may add per invoice beyond the input zone's bytes.
constexpr uint64_t SUPPLEMENT_PAR_FACTURE = 17;
constexpr uint16_t COUPLEUR_TERMINAL = 1;
constexpr uint8_t CHAMP_FACTURE = 2;
constexpr Statut REFUS_CHIFFREMENT = 0xF022;
constexpr Statut FACTURE_TROP_COURTE = KOB_ERR_REPONSE_LECTEUR;

// A script function run: its status, or `si_impossible` when the engine could not run it; with
// `sortie`, output parameter 0 read on success.
Statut executer(const char* fonction, std::initializer_list<jsval> arguments, Statut si_impossible,
                int64_t* sortie = nullptr) {
  AppelScript appel;
  if (const Statut c = appel.statut_creation(); c != KOB_OK) return c;
  Statut r = appel.appeler(fonction, arguments, nullptr, false);
  if (r == KOB_ERR_EXECUTION_SCRIPT) return si_impossible;
  if (r == KOB_OK && sortie != nullptr) r = appel.lire_entier(0, sortie);
  return r;
}

// A registration's release counts only when nothing failed before.
Statut premier_echec(Statut r, Statut liberation) { return r != KOB_OK ? r : liberation; }

jsval entier(uint64_t v) { return INT_TO_JSVAL(static_cast<int32_t>(v & 0x3FFFFFFF)); }

struct Preparation {
  const char* nom = nullptr;
  uint16_t lecteur = 0;
  uint8_t mode_tl = 0;
  ZData entree;
  uint8_t modele140 = 1;
};

// The terminal's cipher of one invoice, in place: the cipher flag chosen by the script, then the
// dialogue; *alea the 4 bytes the terminal gave. A refusal (0xF022) leaves the invoice in clear
// and makes the load one for a terminal that does not cipher.
Statut chiffrer(Preparation& p, std::vector<uint8_t>& facture, uint8_t sorte, uint8_t* alea) {
  int64_t drapeau = 0;
  {
    ZoneScript zone;
    if (const Statut r = zone.enregistrer(facture.data(), facture.size(), 0, "ZoneEntreeParFacture"); r != KOB_OK)
      return r;
    const Statut r = executer("KOB_CHFACgetChifNox", {entier(facture.size())}, KOB_ERR_EXECUTION_SCRIPT, &drapeau);
    if (const Statut l = zone.liberer(); r != KOB_OK || l != KOB_OK) return premier_echec(r, l);
  }
  uint8_t* chiffree = nullptr;
  uint64_t lg_chiffree = 0;
  Statut r = usCHIFFacture(p.nom, static_cast<uint8_t>(MODE_FACTURES), facture.data(), facture.size(), &chiffree,
                           &lg_chiffree, sorte, static_cast<uint8_t>(drapeau), alea, 0, 0, p.lecteur, p.mode_tl);
  if (r == REFUS_CHIFFREMENT) {
    tracer(MODULE, NIVEAU_DEBUG, "Le lecteur ne chiffre pas : modele 131");
    p.modele140 = 0;
    r = KOB_OK;
  } else if (r == KOB_OK || est_avertissement(r)) {
    if (chiffree != nullptr && lg_chiffree == facture.size()) std::memcpy(facture.data(), chiffree, lg_chiffree);
    r = KOB_OK;
  }
  if (chiffree != nullptr) {
    // The ciphered copy is now in `facture`; nothing of it stays behind in the heap.
    std::memset(chiffree, 0, lg_chiffree);
    std::free(chiffree);
  }
  return r;
}

// The ciphered invoice, not yet masked, to the output script.
Statut sortir_facture(const std::vector<uint8_t>& facture, uint16_t occurrence, uint8_t sorte, uint8_t masquable,
                      uint8_t modele140, std::vector<uint8_t>& copie) {
  copie = facture;
  ZoneScript zone;
  if (const Statut r = zone.enregistrer(copie.data(), copie.size(), 0, "Facture"); r != KOB_OK) return r;
  const Statut r = executer("KOB_TLA_FactureOut",
                            {entier(copie.size()), INT_TO_JSVAL(occurrence), INT_TO_JSVAL(sorte),
                             INT_TO_JSVAL(masquable), INT_TO_JSVAL(modele140)},
                            KOB_OK);
  return premier_echec(r, zone.liberer());
}

// The terminal record of the prepared (ciphered and masked) invoice.
Statut ajouter_au_terminal(const Preparation& p, std::vector<uint8_t>& facture, uint16_t groupe,
                           uint16_t occurrence, uint8_t* alea) {
  ZoneScript zone;
  if (const Statut r = zone.enregistrer(facture.data(), facture.size(), 0, "Facture"); r != KOB_OK) return r;
  const std::initializer_list<jsval> arguments = {entier(facture.size()), INT_TO_JSVAL(groupe),
                                                  INT_TO_JSVAL(occurrence)};
  if (p.modele140 == 0) {
    const Statut r = executer("KOB_TLA_AjoutDansTla131", arguments, KOB_OK);
    return premier_echec(r, zone.liberer());
  }
  uint8_t condensat[TAILLE_CONDENSAT] = {};
  SHA_Condensat(facture.data() + DEBUT_CONDENSAT, facture.size() - HORS_CONDENSAT, condensat);
  ZoneScript zone_alea, zone_hash;
  Statut r = zone_alea.enregistrer(alea, TAILLE_ALEA, 0, "ZoneAlea");
  if (r == KOB_OK) r = zone_hash.enregistrer(condensat, TAILLE_CONDENSAT, 0, "ZoneHash");
  if (r == KOB_OK) r = executer("KOB_TLA_AjoutDansTla140", arguments, KOB_OK);
  r = premier_echec(r, zone_hash.liberer());
  r = premier_echec(r, zone_alea.liberer());
  return premier_echec(r, zone.liberer());
}

// One invoice (group, occurrence, kind): cipher, output script, masking, digest and terminal
// record. The invoice's working copies are wiped before they are freed: they hold it in clear.
Statut preparer_facture(Preparation& p, uint16_t groupe, uint16_t occurrence, uint8_t sorte) {
  tracer(MODULE, NIVEAU_INFO, "usChiffreFacturesPdT >> IN");
  PositionZData position;
  uint64_t lg = 0;
  if (const Statut r = usMANGetAdresseChamp(groupe, occurrence, CHAMP_FACTURE, p.entree, &position, &lg); r != KOB_OK)
    return r;
  if (lg < HORS_CONDENSAT) {
    tracer(MODULE, NIVEAU_ERREUR, "Facture %u du groupe %u de %lu octets : moins de %lu", occurrence, groupe,
           static_cast<unsigned long>(lg), static_cast<unsigned long>(HORS_CONDENSAT));
    return FACTURE_TROP_COURTE;
  }
  std::vector<uint8_t> facture(lg), sortie;
  uint8_t alea[TAILLE_ALEA] = {};
  Statut r = usMANExtraitDonneesZDataDansSegment(p.entree, position, lg, facture.data());
  if (r == KOB_OK) r = chiffrer(p, facture, sorte, alea);
  if (r == KOB_OK && sorte == SORTE_DRE && p.modele140 == 0) {
    tracer(MODULE, NIVEAU_ERREUR, "DRE pour un lecteur qui ne chiffre pas");
    r = KOB_ERR_MODELE_TERMINAL;
  }
  uint8_t masquable = 0;
  uint16_t indice = 0;
  if (r == KOB_OK) r = usEstMasquable(MODE_FACTURES, sorte, facture.data(), lg, &masquable, &indice);
  if (r == KOB_OK) r = sortir_facture(facture, occurrence, sorte, masquable, p.modele140, sortie);
  uint8_t masque = 0;
  if (r == KOB_OK) r = usMasquageFactures(MODE_FACTURES, sorte, facture.data(), lg, MODE_MASQUER, 0, &masque);
  if (r == KOB_OK) r = ajouter_au_terminal(p, facture, groupe, occurrence, alea);
  std::fill(facture.begin(), facture.end(), 0);
  std::fill(sortie.begin(), sortie.end(), 0);
  tracer(MODULE, NIVEAU_INFO, "usChiffreFacturesPdT << OUT");
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

// The preparation of every invoice: the work zone "TlaOut" (zeroed, of the first input zone's
// size), the output zone of function 32 exposed as "ZoneSortie", the FSE then the DRE. On
// success *lg_tla is the work zone's used length and the first output block's size the output
// zone's; on failure every output size is 0.
Statut preparer_factures(Preparation& p, uint16_t nb_fse, uint16_t nb_dre, ZData* sortie, std::vector<uint8_t>* tla,
                         uint64_t* lg_tla) {
  ZoneScript tla_out, zone_sortie;
  if (const Statut r = tla_out.enregistrer_groupes(tla->data(), tla->size(), 0, "TlaOut"); r != KOB_OK) return r;
  uint64_t total = 0;
  for (int16_t i = 0; i < p.entree.sNbZData; ++i) total += p.entree.TTailleZone[i];
  total += SUPPLEMENT_PAR_FACTURE * (uint64_t{nb_fse} + nb_dre);
  Statut r = usMEMCalculeEtAlloueZoneSortie(FONCTION_CHARGER_FACTURES, total, sortie);
  if (r == KOB_OK) r = zone_sortie.enregistrer_groupes(sortie->TZData[0], sortie->TTailleZone[0], 0, "ZoneSortie");
  for (uint16_t o = 1; o <= nb_fse && r == KOB_OK; ++o) r = preparer_facture(p, GROUPE_FSE_PDT, o, SORTE_FSE);
  for (uint16_t o = 1; o <= nb_dre && r == KOB_OK; ++o) r = preparer_facture(p, GROUPE_DRE_PDT, o, SORTE_DRE);
  for (int16_t i = 0; i < sortie->sNbZData; ++i) sortie->TTailleZone[i] = 0;
  if (r == KOB_OK) r = tla_out.lire_buffer(nullptr, lg_tla);
  if (r == KOB_OK) r = zone_sortie.lire_buffer(nullptr, &sortie->TTailleZone[0]);
  r = premier_echec(r, tla_out.liberer());
  return premier_echec(r, zone_sortie.liberer());
}

// Checks, controls, preparation and transfer (the input zone already registered as "ZoneEntree").
Statut charger_factures(const char* nom, const char* identifiant, ZData* sortie, uint16_t zone_entree,
                        uint8_t mode_tl, ZData entree) {
  if (mode_tl == 0 && etat_kob().usEtatTRELM != KOB_OK) return etat_kob().usEtatTRELM;
  if (nom == nullptr || identifiant == nullptr) return KOB_ERR_ARGUMENT;
  if (std::strlen(nom) > (mode_tl != 0 ? TAILLE_NOM_TL : TAILLE_NOM_RESSOURCE_TRELM) ||
      strnlen(identifiant, TAILLE_IDENTIFIANT_FACTURATION + 1) != TAILLE_IDENTIFIANT_FACTURATION) {
    tracer(MODULE, NIVEAU_ERREUR, "Nom de ressource ou numero de facturation invalide");
    return KOB_ERR_ARGUMENT;
  }
  if (mode_tl == 0)
    if (const Statut r = usLECCtrlLAD(0, nom); r != KOB_OK) return r;
  if (const Statut r = KOB_LIE(MC_usControlerFormatZoneMemoire)(zone_entree); r != KOB_OK) return r;
  if (const Statut r = usCTUnGrpInPresents(FONCTION_CHARGER_FACTURES, entree); r != KOB_OK) return r;
  if (const Statut r = executer("KOB_TLA_CtrlChargerFactures", {}, KOB_ERR_EXECUTION_SCRIPT); r != KOB_OK) return r;
  TransfertFactures t;
  t.pcIdentifiant = identifiant;
  if (const Statut r =
          usTLAControleFacturesPdT(identifiant, GROUPE_FSE_PDT, MODE_CONTROLE_B2, &t.usNbFSE, &t.ulTailleFSE);
      r != KOB_OK)
    return r;
  if (const Statut r =
          usTLAControleFacturesPdT(identifiant, GROUPE_DRE_PDT, MODE_CONTROLE_B2, &t.usNbDRE, &t.ulTailleDRE);
      r != KOB_OK)
    return r;
  Preparation p;
  p.nom = nom;
  p.mode_tl = mode_tl;
  p.entree = entree;
  const carte::EtatMGC& mgc = carte::etat_mgc();
  if (const Statut r = L_Init(nom, COUPLEUR_TERMINAL, mgc.tempoExcluOT, mgc.repetitionExcluOT, &p.lecteur);
      r != KOB_OK)
    return r;
  std::vector<uint8_t> tla(entree.TTailleZone[0], 0);
  uint64_t lg_tla = 0;
  Statut r = preparer_factures(p, t.usNbFSE, t.usNbDRE, sortie, &tla, &lg_tla);
  if (r == KOB_OK && mode_tl == 0) {
    uint8_t pad = 0;
    if ((r = usLECCtrlLAD(0, nom)) == KOB_OK && usGTGetPAD(nom, &pad) != KOB_OK) r = KOB_ERR_RESSOURCE_LECTEUR;
  }
  if (r == KOB_OK) {
    uint8_t* bloc = tla.data();
    uint64_t taille = lg_tla;
    t.bModele140 = p.modele140;
    t.tTravail = ZData{1, &bloc, &taille};
    r = usTLATransfererFactures(p.lecteur, mode_tl, t);
  }
  // The terminal's records hold the invoices.
  std::fill(tla.begin(), tla.end(), 0);
  return r;
}

}  // namespace

}  // namespace kob

uint16_t KOB_ChargerFacturesPdT(const char* pcNomRessource, const char* pcNumeroPS, int16_t sNbZDataIn,
                                uint8_t** TZDataIn, uint64_t* TTailleZoneIn, int16_t* psNbZDataOut,
                                uint8_t** TZDataOut, uint64_t* TTailleZoneOut) {
  using namespace kob;
  return operation_elementaire(
      "KOB_ChargerFacturesPdT",
      [&]() -> Statut {
        Statut r = etat_initialisation().usEtatInitialisation;
        TerminalResolu t;
        if (r == KOB_OK) r = usLECResoudreTerminal(pcNomRessource, &t);
        if (r == KOB_OK) r = usIAControleParametresEntreeMulti(sNbZDataIn, TZDataIn, TTailleZoneIn);
        if (r != KOB_OK) {
          usIARAZParametresSortieMulti(psNbZDataOut, TZDataOut, TTailleZoneOut);
          return r;
        }
        if ((r = usIAControleParametresSortieMulti(psNbZDataOut, TZDataOut, TTailleZoneOut)) != KOB_OK) return r;
        ZData sortie{*psNbZDataOut, TZDataOut, TTailleZoneOut};
        ZoneScript entree;
        r = entree.enregistrer(TZDataIn[0], TTailleZoneIn[0], 1, "ZoneEntree");
        if (r == KOB_OK) {
          tracer(MODULE_OPERATIONS, NIVEAU_INFO, "usTLAChargerFacturesPdT >> IN");
          r = charger_factures(t.nom, pcNumeroPS, &sortie, entree.numero(), t.mode_tl,
                               ZData{sNbZDataIn, TZDataIn, TTailleZoneIn});
          tracer(MODULE_OPERATIONS, NIVEAU_INFO, "usTLAChargerFacturesPdT << OUT");
          tracer(MODULE_OPERATIONS, NIVEAU_INFO, "usResultat = 0x%04x", r);
        }
        *psNbZDataOut = sortie.sNbZData;
        return premier_echec(r, entree.liberer());
      },
      true);
}

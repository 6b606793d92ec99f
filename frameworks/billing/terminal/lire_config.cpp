// KOB_LireConfig: the configuration of the workstation's card equipment in one output zone: the
// header of the business script "KOB_LCEntete", the configuration of every reader terminal of the
// reader-access manager and of every portable terminal reached as a PC/SC reader, one group 67 per
// reader that the card management lists (its resource name and the kind of card it holds), and
// each fleet-tracking component handed to the script "KOB_LCSuiviParc".
//
// The reader terminals are the resources of a reader product (PAD other than 0); card readers
// (PAD 0) are only listed, in their group 67.
//
// The scripts append their groups after what the zone holds: its first block is registered for
// them as a zone that is not full. A failed call of the header script counts as a success (the
// scripts file may not carry it); the outputs are not cleared on failure, as callers expect.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "appel_script.h"
#include "cadre_kob.h"
#include "cadre_operation.h"
#include "codec_zone.h"
#include "configuration_lecteur.h"
#include "controles_arguments.h"
#include "etat_carte.h"
#include "hote_script.h"
#include "initialisation_kob.h"
#include "lecteur_parc.h"
#include "lecteurs_mgc.h"
#include "message_lecteur.h"
#include "pont_script.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"
#include "suivi_parc/suivi_parc.h"
#include "terminal_kob.h"
#include "zone_memoire.h"
#include "zone_sortie.h"

namespace kob {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
constexpr uint16_t GROUPE_LECTEUR_LISTE = 67;
constexpr const char* ZONE_SORTIE = "ZoneSortie";

// The zone's first block registered for the scripts after the `ecrit` bytes already there. A
// script may resize the zone: the block it leaves (the one given is then freed) becomes the
// zone's first block whatever the script answers, so that the zone never keeps a freed block.
class ZoneSortieScripts {
 public:
  ZoneSortieScripts(ZData zone, uint64_t ecrit) : zone_(zone) {
    statut_ = zone_script_.enregistrer_groupes(zone.TZData[0], zone.TTailleZone[0], ecrit, ZONE_SORTIE);
  }
  ~ZoneSortieScripts() { suivre_bloc(); }
  ZoneSortieScripts(const ZoneSortieScripts&) = delete;
  ZoneSortieScripts& operator=(const ZoneSortieScripts&) = delete;

  Statut statut() const { return statut_; }
  // The bytes the zone holds now.
  uint64_t ecrit() {
    suivre_bloc();
    uint64_t lg = 0;
    return zone_script_.lire_buffer(nullptr, &lg) == KOB_OK ? lg : 0;
  }

 private:
  // The zone cannot be asked its size, and refuses to shrink: a resized block is at least as
  // large as the one given and as the bytes it holds, which is all the frame knows of it. The
  // frame grows the block again, as its own, where it needs more room (`assurer_place`).
  void suivre_bloc() {
    uint8_t* buffer = nullptr;
    uint64_t lg = 0;
    if (!zone_script_.enregistree() || zone_script_.lire_buffer(&buffer, &lg) != KOB_OK) return;
    if (buffer != nullptr && buffer != zone_.TZData[0]) {
      zone_.TZData[0] = buffer;
      zone_.TTailleZone[0] = std::max(zone_.TTailleZone[0], lg);
    }
  }

  ZData zone_;
  ZoneScript zone_script_;
  Statut statut_ = KOB_OK;
};

// The bytes written up to the end position: a block filled to its last byte ends at offset 0 of
// the next block.
uint64_t octets_ecrits(ZData zone, PositionZData fin) {
  return fin.usIndiceMatrice == 0 ? fin.szPosDansMatrice : zone.TTailleZone[0];
}

// Room for `besoin` bytes behind the end: a block too small is replaced by one of the written
// bytes plus `besoin`, zero-filled, the written bytes copied; the end moves into it.
Statut assurer_place(ZData zone, PositionZData* fin, uint64_t besoin) {
  const uint64_t ecrit = octets_ecrits(zone, *fin);
  if (zone.TTailleZone[0] >= ecrit && zone.TTailleZone[0] - ecrit >= besoin) return KOB_OK;
  auto* bloc = static_cast<uint8_t*>(allouer_zero(ecrit + besoin));
  if (bloc == nullptr) return KOB_ERR_MEMOIRE;
  if (ecrit != 0) std::memcpy(bloc, zone.TZData[0], ecrit);
  liberer(zone.TZData[0]);
  zone.TZData[0] = bloc;
  zone.TTailleZone[0] = ecrit + besoin;
  *fin = PositionZData{ecrit, 0};
  return KOB_OK;
}

// At most what a group of the listed reader takes: identifier, coded group length, then its two
// fields, each a coded length (5 bytes at most) and its value.
constexpr uint64_t PLACE_GROUPE_LECTEUR = 2 + 5 + 5 + 5 + 1;

std::string texte_borne(const char* t, std::size_t n) { return std::string(t, strnlen(t, n)); }

Statut script_suivi_parc(uint64_t* pszEcrit, const uint8_t* pucListe, uint32_t ulLg, uint16_t usNombre, ZData zone) {
  ZoneSortieScripts z(zone, *pszEcrit);
  Statut s = z.statut();
  uint32_t p = 0;
  for (uint16_t i = 0; s == KOB_OK && i < usNombre && pucListe != nullptr && p + 2 <= ulLg; ++i) {
    const uint8_t type = pucListe[p], lg = pucListe[p + 1];
    if (p + 2u + lg > ulLg) break;
    const char* nom = nullptr;
    if (const Statut r = usGetNomComposant(type, &nom); r != KOB_OK && r != KOB_NON_TROUVE) {
      s = r;
      break;
    }
    AppelScript appel;
    const Statut r = appel.appeler(
        "KOB_LCSuiviParc", {AppelScript::texte(std::to_string(type)), AppelScript::texte(nom != nullptr ? nom : ""),
                            AppelScript::texte(std::string(reinterpret_cast<const char*>(pucListe + p + 2), lg))});
    if (r != KOB_OK && r != KOB_ERR_EXECUTION_SCRIPT) s = r;
    p += 2u + lg;
  }
  if (s == KOB_OK) *pszEcrit = z.ecrit();
  return s;
}

}  // namespace

Statut usSCRIPT_LCEntete(uint64_t* pszEcrit, ZData zone) {
  ZoneSortieScripts z(zone, *pszEcrit);
  Statut s = z.statut();
  if (s == KOB_OK) {
    const VersionsProduit& v = etat_kob().g_stVersionsPdT;
    AppelScript appel;
    const Statut r = appel.appeler(
        "KOB_LCEntete", {AppelScript::texte(texte_borne(v.tables.szVersionKOB, sizeof v.tables.szVersionKOB)),
                         AppelScript::texte(texte_borne(v.szTrelm[VERSION_TRELM], sizeof v.szTrelm[0])),
                         AppelScript::texte(texte_borne(v.szTrelm[VERSION_PROTOCOLE_0], sizeof v.szTrelm[0]))});
    if (r != KOB_OK && r != KOB_ERR_EXECUTION_SCRIPT) s = r;
  }
  if (s == KOB_OK) *pszEcrit = z.ecrit();
  return s;
}

Statut usLECLireConfig(ZData zone, uint64_t* pszEcrit) {
  uint8_t* liste = nullptr;
  uint32_t lg_liste = 0;
  uint16_t nb_composants = 0;
  Statut courant = usSSP_DonneComposants(&liste, &lg_liste, &nb_composants);
  Statut terminal = KOB_OK;
  uint64_t ecrit = 0;
  bool zone_allouee = false;
  if (courant == KOB_OK) {
    uint16_t nb_lecteurs = 0;
    uint8_t type = 0;
    courant = usConverCodeRetourMGC(MGC_ListeLecteurs(nullptr, &nb_lecteurs), &type);
    if (courant == KOB_OK) courant = usMEMCalculeEtAlloueZoneSortie(FONCTION_CONFIGURATION,
                                                                    std::max<uint16_t>(nb_lecteurs, nb_composants), &zone);
    zone_allouee = courant == KOB_OK;
    // The reader terminals' configurations keep, behind the header, the room the output sizing
    // gave the zone, however much of it the header took or however the script resized it.
    const uint64_t place = zone_allouee ? zone.TTailleZone[0] : 0;
    if (courant == KOB_OK) courant = usSCRIPT_LCEntete(&ecrit, zone);
    PositionZData groupe{}, fin{ecrit, 0}, champ{};
    if (courant == KOB_OK) courant = assurer_place(zone, &fin, place);
    uint16_t taille_in = 0, taille_out = 0;
    std::vector<uint8_t> msg_in, msg_out;
    if (courant == KOB_OK) {
      tracer(MODULE, NIVEAU_DEBUG, "Allocation de l'espace pour le message vers le lecteur");
      courant = usLECCalculerTailleMsgIn(FONCTION_CONFIGURATION, &taille_in);
      tracer(MODULE, NIVEAU_DEBUG, "usTailleMsgIn = %u", taille_in);
      msg_in.assign(std::max<uint16_t>(taille_in, TAILLE_ENTETE_MAX), 0);
    }
    if (courant == KOB_OK) {
      tracer(MODULE, NIVEAU_DEBUG, "Allocation de l'espace pour le message retour du lecteur");
      courant = usLECCalculerTailleMsgOut(FONCTION_CONFIGURATION, &taille_out);
      msg_out.assign(std::max<uint16_t>(taille_out, 1), 0);
    }
    uint16_t lus = 0;
    uint8_t tla = 0;
    const auto lire = [&](const char* nom, uint8_t mode_tl) {
      uint16_t position = 0;
      Statut r = usLECEnteteMsgIn(FONCTION_CONFIGURATION, msg_in.data(), &position);
      if (r == KOB_OK)
        r = usLECLireConfigLecteur(nom, msg_in.data(), std::max(taille_in, position), msg_out.data(),
                                   static_cast<uint16_t>(msg_out.size()), &groupe, zone, &fin, &champ, &lus, mode_tl,
                                   &tla, 1);
      return r;
    };
    if (courant == KOB_OK && etat_kob().usEtatTRELM == KOB_OK) {
      char nom[TAILLE_NOM_RESSOURCE_TRELM + 1] = {};
      for (uint8_t mode = 1; usGTGetNomRessPAD(mode, nom) == KOB_OK; mode = 2) {
        // A resource of reader product 0 is a card reader, not a reader terminal: nothing there
        // answers the configuration function, and a workstation without a terminal must still
        // get its configuration.
        uint8_t produit = 0;
        if (usGTGetPAD(nom, &produit) == KOB_OK && produit != 0)
          if (const Statut r = lire(nom, 0); r != KOB_OK) terminal = r;
        std::memset(nom, 0, sizeof nom);
      }
    }
    if (courant == KOB_OK) {
      std::vector<carte::InfosLecteur> lecteurs(nb_lecteurs);
      uint16_t n = nb_lecteurs;
      courant = usConverCodeRetourMGC(MGC_ListeLecteurs(lecteurs.empty() ? nullptr : lecteurs.data(), &n), &type);
      for (uint16_t i = 0; i < std::min(n, nb_lecteurs); ++i) {
        const carte::InfosLecteur& l = lecteurs[i];
        const std::string nom = texte_borne(l.nom_ressource, sizeof l.nom_ressource);
        if (nom.find(" TL ") != std::string::npos) {
          courant = lire(nom.c_str(), 1);
          if (courant != KOB_OK && tla != 0) continue;
        } else if (courant != KOB_OK) {
          continue;
        }
        const char chiffre = static_cast<char>('0' + (l.type_carte & 0xFF) % 10);
        // Every listed reader gets its group: the block grows as they need.
        courant = assurer_place(zone, &fin, PLACE_GROUPE_LECTEUR + nom.size());
        if (courant == KOB_OK) courant = usMANAddGroupeDataOut(GROUPE_LECTEUR_LISTE, &fin, &groupe, &champ, zone);
        if (courant == KOB_OK)
          courant = usMANAddSegmentDansDataOut(reinterpret_cast<const uint8_t*>(nom.data()), nom.size(), 0,
                                               TYPE_ALPHANUMERIQUE, 0, &champ, zone, groupe, &fin);
        if (courant == KOB_OK)
          courant = usMANAddSegmentDansDataOut(reinterpret_cast<const uint8_t*>(&chiffre), 1, 0, TYPE_NUMERIQUE, 0,
                                               &champ, zone, groupe, &fin);
      }
    }
    if (zone_allouee) ecrit = octets_ecrits(zone, fin);
  }
  Statut script = KOB_OK;
  if (zone_allouee) {
    script = script_suivi_parc(&ecrit, liste, lg_liste, nb_composants, zone);
    if (script == KOB_OK) *pszEcrit = ecrit;
  }
  liberer(liste);
  if (terminal != KOB_OK) return terminal;
  if (courant != KOB_OK) return courant;
  return script;
}

}  // namespace kob

uint16_t KOB_LireConfig(uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  using namespace kob;
  return operation_elementaire(
      "KOB_LireConfig",
      [&]() -> Statut {
        if (const Statut etat = etat_initialisation().usEtatInitialisation; etat != KOB_OK) {
          usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut);
          return etat;
        }
        if (const Statut r = usIAControleParametresSortieMono(pZDataOut, pszTailleDataOut); r != KOB_OK) return r;
        // The zone's block size while it is written; the size output receives the bytes written once
        // the component script succeeded, and stays 0 otherwise.
        uint64_t capacite = 0, ecrit = 0;
        *pszTailleDataOut = 0;
        const Statut s = usLECLireConfig(ZData{1, pZDataOut, &capacite}, &ecrit);
        *pszTailleDataOut = ecrit;
        return s;
      },
      true);
}

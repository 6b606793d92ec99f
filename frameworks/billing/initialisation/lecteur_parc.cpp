// THE READER-LAYER PIECES that the start and end of kobosx call, and what the invoices use of
// fleet tracking until their articles land beside it (suivi_parc/ holds fleet tracking itself):
//   - the reader-access manager's libraries are really opened, bound and closed, and its versions
//     and protocols read into the product's version record (the card layer's client,
//     client_trelm.h);
//   - the reader layer's status conversions, the reader-access manager's resource check and the
//     reader's exclusivity are whole;
//   - of fleet tracking's articles, the invoice's records (none while fleet tracking is not
//     active) and the copy of the last one sent.
#include "lecteur_parc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api_lecteurs.h"
#include "cadre_kob.h"
#include "client_trelm.h"
#include "statuts_carte.h"
#include "initialisation_kob.h"
#include "lecteur/lecteur_kob.h"
#include "lecteur_blocs.h"
#include "recherches_lecteur.h"
#include "suivi_parc/suivi_parc.h"
#include "version_composant.h"

namespace kob {

namespace {

constexpr int MODULE_SUIVI_PARC = 3;
constexpr uint8_t TYPE_AVERTISSEMENT = 3;

}  // namespace

EtatSuiviParc& etat_suivi_parc() {
  static EtatSuiviParc e;
  return e;
}

Statut usLECChargerTrelm() { return carte::charger_trelm(); }
Statut usLECLibererTrelm() { return carte::liberer_trelm(); }

namespace {

// A 4-character version of the manager, its trailing spaces removed, with its zero.
void version_sans_blancs(const char* pcVersion, char* pcTexte) {
  std::size_t n = 0;
  while (n < trelm::TAILLE_VERSION && pcVersion[n] != '\0') ++n;
  while (n > 0 && pcVersion[n - 1] == ' ') --n;
  std::memcpy(pcTexte, pcVersion, n);
  pcTexte[n] = '\0';
}

constexpr uint16_t PROTOCOLES_LUS = 7;

}  // namespace

Statut usLECLireVersionTrelmVRM(VersionsProduit* pstVersions) {
  KOB_GARDE();
  tracer(MODULE_SUIVI_PARC, NIVEAU_INFO, "usLECLireVersionTrelmVRM >> IN");
  const carte::ProceduresTrelm& p = carte::procedures_trelm();
  Statut r = KOB_ERR_ARGUMENT;
  if (pstVersions != nullptr && p.LireVersion != nullptr) {
    char version[trelm::TAILLE_VERSION + 1] = {};
    ProtocoleTrelm protocoles[PROTOCOLES_LUS] = {};
    uint16_t nombre = PROTOCOLES_LUS;
    r = p.LireVersion(version, &nombre, protocoles);
    tracer(MODULE_SUIVI_PARC, NIVEAU_DEBUG, "Apres LireVersion : usResultat = 0x%04x", r);
    tracer(MODULE_SUIVI_PARC, NIVEAU_DEBUG, "Nombre de protocoles = %u", nombre);
    if (r == 0) {
      VersionsProduit& v = *pstVersions;
      version_sans_blancs(version, v.szTrelm[VERSION_TRELM]);
      v.ucNbAutresProtocoles = 0;
      // A manager never lists more than the room it was given; a count beyond it is not read.
      for (uint16_t i = 0; i < nombre && i < PROTOCOLES_LUS; ++i) {
        const ProtocoleTrelm& e = protocoles[i];
        std::size_t indice = 0;
        switch (e.ulType) {
          case 100: indice = VERSION_PROTOCOLE_100; break;
          case 101: indice = VERSION_PROTOCOLE_101; break;
          case 102: indice = VERSION_PROTOCOLE_102; break;
          case 0: indice = VERSION_PROTOCOLE_0; break;
          default: break;
        }
        if (indice != 0) version_sans_blancs(e.acVersion, v.szTrelm[indice]);
        // Protocol 0 and every type without a place of its own go to the list, 4 at most.
        if ((indice == 0 || e.ulType == 0) && v.ucNbAutresProtocoles < AUTRES_PROTOCOLES_MAX) {
          AutreProtocole& a = v.tAutres[v.ucNbAutresProtocoles++];
          a.usType = static_cast<uint16_t>(e.ulType);
          version_sans_blancs(e.acVersion, a.szVersion);
        }
      }
      // The information library's own version, when it gives one, takes protocol 102's place
      // whatever its call answers, and that answer is the result.
      if (p.Tin_LireVersion != nullptr) {
        char information[trelm::TAILLE_VERSION + 1] = {};
        r = p.Tin_LireVersion(information);
        version_sans_blancs(information, v.szTrelm[VERSION_PROTOCOLE_102]);
      }
    }
  }
  tracer(MODULE_SUIVI_PARC, NIVEAU_INFO, "usLECLireVersionTrelmVRM << OUT");
  tracer(MODULE_SUIVI_PARC, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

namespace {

struct ConversionMGC {
  uint16_t premier;
  uint16_t dernier;
  Statut statut;
  uint8_t type;
};
// The card-management statuses that have a status of their own; type 3 marks an answer that
// comes with data (a warning: the caller still builds its output).
constexpr ConversionMGC TABLE_MGC[] = {
    {0xA000, 0xA000, 0xF001, 0}, {0xA001, 0xA001, 0xF002, 0}, {0xA002, 0xA002, 0xF003, 0},
    {0xA003, 0xA003, 0xFF21, 0}, {0xA004, 0xA004, 0xF004, 0}, {0xA005, 0xA005, 0xF005, 0},
    {0xA006, 0xA006, 0xF031, 0}, {0xA007, 0xA007, 0xF011, 0}, {0xA008, 0xA008, 0xF014, 0},
    {0xA00A, 0xA00A, 0xF014, 0}, {0xA009, 0xA009, 0xFF20, 0}, {0xA00B, 0xA00B, 0xF015, 0},
    {0xA00D, 0xA00D, 0xF030, 0}, {0xA209, 0xA209, 0xF030, 0}, {0xA00F, 0xA00F, 0xFF24, 0},
    {0xA013, 0xA013, 0xFF25, 0}, {0xA014, 0xA014, 0xFF29, 0}, {0xA20D, 0xA20D, 0xFF29, 0},
    {0xA015, 0xA015, 0xFF22, TYPE_AVERTISSEMENT},
    {0xA021, 0xA021, 0xF101, 0}, {0xA100, 0xA101, 0xF101, 0}, {0xA111, 0xA111, 0xF101, 0},
    {0xA210, 0xA210, 0xF101, 0},
    {0xA102, 0xA102, 0xF802, 0}, {0xA104, 0xA106, 0xF802, 0}, {0xA108, 0xA110, 0xF802, 0},
    {0xA112, 0xA118, 0xF802, 0}, {0xA123, 0xA123, 0xF802, 0}, {0xA20A, 0xA20A, 0xF802, 0},
    {0xA121, 0xA122, 0xFF2A, 0}, {0xA133, 0xA139, 0xFF30, 0}, {0xA140, 0xA142, 0xFF30, 0},
    {0xA200, 0xA200, 0xF001, TYPE_AVERTISSEMENT}, {0xA201, 0xA201, 0xF002, TYPE_AVERTISSEMENT},
    {0xA202, 0xA202, 0xF003, TYPE_AVERTISSEMENT}, {0xA203, 0xA203, 0xFF21, TYPE_AVERTISSEMENT},
    {0xA204, 0xA204, 0xF004, TYPE_AVERTISSEMENT}, {0xA205, 0xA205, 0xF026, TYPE_AVERTISSEMENT},
    {0xA206, 0xA206, 0xF005, TYPE_AVERTISSEMENT}, {0xA207, 0xA207, 0xF007, TYPE_AVERTISSEMENT},
    {0xA208, 0xA208, 0xF031, TYPE_AVERTISSEMENT}, {0xA211, 0xA211, 0xF032, TYPE_AVERTISSEMENT},
};

constexpr uint16_t TOR_LECTEUR = 0x41, TOR_OCCUPE = 0xB1, TOR_RESSOURCE = 0xB5,
                   TOR_GESTIONNAIRE = 0xC0, GESTIONNAIRE_800C = 0x800C;

Statut convertir_torval(uint16_t code) {
  switch (code) {
    case 0: return 0;
    case TOR_LECTEUR: return KOB_ERR_LECTEUR_CARTE;
    case TOR_OCCUPE: return KOB_ERR_EXCLUSIVITE;
    case TOR_RESSOURCE: return KOB_ERR_RESSOURCE_LECTEUR;
    default: return KOB_ERR_GENERALE;
  }
}

}  // namespace

Statut usConverCodeRetourMGC(uint16_t usCodeMGC, uint8_t* pucType) {
  if (pucType != nullptr) *pucType = 0;
  for (const ConversionMGC& c : TABLE_MGC)
    if (usCodeMGC >= c.premier && usCodeMGC <= c.dernier) {
      if (pucType != nullptr) *pucType = c.type;
      return c.statut;
    }
  if (usCodeMGC == 0) return 0;
  if ((usCodeMGC & 0xFF00) == 0x9000) return static_cast<Statut>(0xFF00 | (usCodeMGC & 0xFF));
  if (usCodeMGC >= 0x9000) return (usCodeMGC & 0xF000) == 0xB000 ? 0xFF28 : KOB_ERR_GENERALE;
  return usCodeMGC;
}

Statut usConverCodeRetourTorval(uint16_t usCode, uint16_t usNumLecteur) {
  if (usCode != TOR_GESTIONNAIRE) return convertir_torval(usCode);
  uint16_t derniere = 0;
  if (GEST_RecupErreur(usNumLecteur, &derniere) != 0) return KOB_ERR_GENERALE;
  tracer(MODULE_SUIVI_PARC, NIVEAU_DEBUG, "usConverCodeRetourTorval lastErreur = 0x%04x",
         derniere);
  if (derniere == GESTIONNAIRE_800C || derniere == TOR_GESTIONNAIRE) return derniere;
  // Our reader-access manager says "held elsewhere" with its own code: the reader is busy, and
  // the caller asks for exclusivity again, as for the card layer's own busy code.
  if (derniere == trelm::TRELM_OCCUPE) return KOB_ERR_EXCLUSIVITE;
  return convertir_torval(derniere);
}

bool isWarningPCSC(Statut usCode) { return (usCode & 0xFF00) == 0xFE00; }

Statut usLECCtrlLAD(uint8_t ucLAD, const char* pcNomRessource) {
  KOB_GARDE();
  uint8_t lad = 0;
  const Statut s = usGTGetLAD(pcNomRessource, &lad);
  if (s == KOB_NON_TROUVE) {
    tracer(MODULE_SUIVI_PARC, NIVEAU_ERREUR, "Ressource non trouvee %s",
           pcNomRessource != nullptr ? pcNomRessource : "");
    return KOB_ERR_RESSOURCE_LECTEUR;
  }
  if (s != 0) return s;
  if (lad != ucLAD) {
    tracer(MODULE_SUIVI_PARC, NIVEAU_ERREUR, "Lad trouve (%u) different de la reference (%u)",
           lad, ucLAD);
    return KOB_ERR_RESSOURCE_LECTEUR;
  }
  return 0;
}

Statut usLECControleTrelmEtParametres(const char* pcNomRessourcePS,
                                      const char* pcNomRessourceLecteur, const char* pcLibelle) {
  KOB_GARDE();
  tracer(MODULE_SUIVI_PARC, NIVEAU_INFO, "usLECControleTrelmEtParametres >> IN");
  Statut r = etat_kob().usEtatTRELM;
  if (r == 0 && (pcNomRessourcePS == nullptr || pcNomRessourceLecteur == nullptr ||
                 pcLibelle == nullptr ||
                 std::strlen(pcNomRessourcePS) > TAILLE_NOM_RESSOURCE_TRELM ||
                 std::strlen(pcNomRessourceLecteur) > TAILLE_NOM_RESSOURCE_TRELM ||
                 std::strlen(pcLibelle) > TAILLE_LIBELLE_SESSION))
    r = KOB_ERR_ARGUMENT;
  if (r == 0) r = usLECCtrlLAD(1, pcNomRessourcePS);
  if (r == 0) r = usLECCtrlLAD(0, pcNomRessourceLecteur);
  struct Position {
    uint8_t pad = 0, type = 0, index = 0;
  } ps, lecteur;
  auto lire = [](const char* nom, Position* p) -> Statut {
    Statut s = usGTGetPAD(nom, &p->pad);
    if (s == 0) s = usGTGetTypeIndexCanal(nom, &p->type, &p->index);
    return s == KOB_NON_TROUVE ? KOB_ERR_RESSOURCE_LECTEUR : s;
  };
  if (r == 0) r = lire(pcNomRessourcePS, &ps);
  if (r == 0) r = lire(pcNomRessourceLecteur, &lecteur);
  if (r == 0) {
    if (ps.pad != lecteur.pad || ps.type != lecteur.type || ps.index != lecteur.index)
      r = KOB_ERR_RESSOURCE_LECTEUR;
    else
      tracer(MODULE_SUIVI_PARC, NIVEAU_DEBUG, "PADPS = PADLecteur");
  }
  tracer(MODULE_SUIVI_PARC, NIVEAU_INFO, "usLECControleTrelmEtParametres << OUT");
  tracer(MODULE_SUIVI_PARC, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

Statut usLECPoseExclusivite(uint16_t usNumSession, uint8_t ucModeExclusivite,
                            uint16_t usNumLecteur, uint8_t bModeTL) {
  KOB_GARDE();
  tracer(MODULE_SUIVI_PARC, NIVEAU_INFO, "usLECPoseExclusivite >> IN");
  Statut r = (usNumSession == 0 || ucModeExclusivite == 0) ? KOB_ERR_GENERALE : 0;
  if (bModeTL == 0 && etat_kob().usEtatTRELM != 0) r = etat_kob().usEtatTRELM;
  if (r == 0) {
    const EtatKOB& k = etat_kob();
    tracer(MODULE_SUIVI_PARC, NIVEAU_DEBUG, "usTempoExclusivite = %d", k.usTempoExclusivite);
    tracer(MODULE_SUIVI_PARC, NIVEAU_DEBUG, "usRepeteExclusivite = %d", k.usRepeteExclusivite);
    for (uint32_t n = 1;; ++n) {
      r = usConverCodeRetourTorval(GEST_DebutExclu(usNumLecteur, usNumSession, ucModeExclusivite),
                                   usNumLecteur);
      if (r == KOB_ERR_EXCLUSIVITE && k.usTempoExclusivite != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(k.usTempoExclusivite));
      tracer(MODULE_SUIVI_PARC, NIVEAU_DEBUG, "usCompteur = %u, usResultat = 0x%04x", n, r);
      if (n >= k.usRepeteExclusivite || r != KOB_ERR_EXCLUSIVITE) break;
    }
  }
  tracer(MODULE_SUIVI_PARC, NIVEAU_INFO, "usLECPoseExclusivite << OUT");
  tracer(MODULE_SUIVI_PARC, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

Statut usSSP_DonneArticleConfiguration(const uint8_t* pucArticle, uint64_t szTailleArticle,
                                       uint8_t** ppucEnregistrements, uint32_t* pulTaille) {
  KOB_GARDE();
  EtatSuiviParc& e = etat_suivi_parc();
  e.ucIdentPoste = 0;
  if (ppucEnregistrements != nullptr) *ppucEnregistrements = nullptr;
  if (pulTaille != nullptr) *pulTaille = 0;
  // No article while fleet tracking is off or its tables were freed (or never loaded); after a
  // failed load the build finds no identifying character and gives none either.
  if (e.bSSPActif == 0 || e.usSSPEtatInitialisation == KOB_ERR_NON_INITIALISE) {
    tracer(MODULE_SUIVI_PARC, NIVEAU_DEBUG, "suivi de parc inactif : pas d'article de configuration");
    return 0;
  }
  e.bPurgeHisto = 0;
  if (e.bClefDejaUtilisee != 0) {
    e.bClefDejaUtilisee = 0;
    tracer(MODULE_SUIVI_PARC, NIVEAU_DEBUG,
           "lecteur deja utilise pas de suivi de parc - usResultat = 0x%04x", 0);
    return 0;
  }
  if (ppucEnregistrements == nullptr || pulTaille == nullptr) return 0;
  const Statut s = usConstruireTypeAB(&etat_magasin().listeInfoVersionSSP, pucArticle,
                                      static_cast<uint32_t>(std::min<uint64_t>(szTailleArticle, UINT32_MAX)),
                                      ppucEnregistrements, pulTaille, &e.ucIdentPoste);
  if (s == KOB_NON_TROUVE) {
    tracer(MODULE_SUIVI_PARC, NIVEAU_DEBUG, "pas d'information de suivi de parc pour le lecteur.");
    *pulTaille = 0;
  }
  return 0;
}

Statut usSSP_ReinitArticleConfiguration(const uint8_t* pucArticle, uint64_t szTaille) {
  KOB_GARDE();
  if (pucArticle == nullptr || szTaille == 0) return 0;
  auto* copie = static_cast<uint8_t*>(allouer(szTaille));
  if (copie == nullptr) return 0;
  std::memcpy(copie, pucArticle, szTaille);
  EtatSuiviParc& e = etat_suivi_parc();
  liberer(e.pcDataKOBOld);
  e.pcDataKOBOld = copie;
  e.stTailleDataKOBOld = szTaille;
  return 0;
}

}  // namespace kob

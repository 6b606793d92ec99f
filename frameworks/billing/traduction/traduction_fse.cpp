// KOB_TraduireFSE: the caller's zone and the work zone shown to the control script, the mode of
// table 970, then the native engine or the translation script (traduction_fse.h).
#include "traduction_fse.h"

#include "appel_script.h"
#include "cadre_kob.h"
#include "cadre_operation.h"
#include "codec_zone.h"
#include "controles_arguments.h"
#include "dictionnaire.h"
#include "hote_script.h"
#include "pont_script.h"
#include "recherches/recherches_b2.h"
#include "recherches/recherches_lecteur.h"
#include "zone_memoire.h"
#include "zone_sortie.h"

namespace kob {

namespace {

constexpr int MODULE = 10;
constexpr const char* NOM = "KOB_TraduireFSE";

#define trace(...) tracer(MODULE, NIVEAU_DEBUG, __VA_ARGS__)

// A block of the common allocator, freed when it was not handed over.
struct Bloc {
  uint8_t* octets = nullptr;
  ~Bloc() { liberer(octets); }
  uint8_t* ceder() {
    uint8_t* o = octets;
    octets = nullptr;
    return o;
  }
};

// Mode 1: the script named by table 970 fills "ZoneSortie", an empty zone over 10 bytes that it
// may resize (the zone then holds another block, the one handed over or freed).
Statut traduire_par_script(const char* nom, uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  Bloc sortie{static_cast<uint8_t*>(allouer(TAILLE_ZONE_SORTIE_SCRIPT))};
  if (sortie.octets == nullptr) return KOB_ERR_MEMOIRE;
  ZoneScript zone;
  const Statut mise_en_place =
      zone.enregistrer_groupes(sortie.octets, TAILLE_ZONE_SORTIE_SCRIPT, 0, "ZoneSortie");
  Statut s = mise_en_place;
  if (mise_en_place == KOB_OK) {
    // A script that cannot run translated nothing: its failure is the status, never a success
    // with an empty output.
    AppelScript appel;
    s = appel.appeler(nom, {});
    uint8_t* buffer = nullptr;
    uint64_t taille = 0;
    if (zone.lire_buffer(&buffer, &taille) == KOB_OK) sortie.octets = buffer;
    if (s == KOB_OK) {
      *pszTailleDataOut = taille;
      *pZDataOut = sortie.ceder();
    }
  }
  return s;
}

}  // namespace

Statut usMEMCalculeEtAlloueZoneSortieTraduireFSE(ZData tZDataIn, ZData* ptZDataOut) {
  uint64_t taille = 0;
  Statut s = usMEMCalculeTailleSortieTRD(tZDataIn, &taille);
  if (s == KOB_OK && taille == 0) s = KOB_ERR_ZONE;
  if (s == KOB_OK) s = usMEMAllouerZoneSortie(taille, ptZDataOut);
  return s;
}

Statut usTRDMEFGroupesOut(ZData tZDataIn, uint8_t** ppucSortie, uint64_t* pszTailleSortie) {
  tracer(MODULE, NIVEAU_INFO, "usTRDMEFGroupesOut >> IN");
  ZData zone{1, ppucSortie, pszTailleSortie};
  Statut s = usMEMCalculeEtAlloueZoneSortieTraduireFSE(tZDataIn, &zone);
  if (s == KOB_OK) {
    trace("Allocation OK");
    SortieTRD sortie{*ppucSortie, *pszTailleSortie, 0};
    s = usTRDCreerSqueletteGroupesOut(tZDataIn, sortie);
    trace("Squelettes crees, t_PositionFinDataOut = %d", static_cast<int>(sortie.fin));
    if (s == KOB_OK) {
      s = usTRDRenseignerGroupesZeroUn(tZDataIn, sortie);
      trace("GroupesZeroUn renseignes, t_PositionFinDataOut = %d", static_cast<int>(sortie.fin));
    }
    if (s == KOB_OK) {
      s = usTRDRenseignerSuperGroupes(tZDataIn, sortie);
      trace("SuperGroupes renseignes, t_PositionFinDataOut = %d", static_cast<int>(sortie.fin));
    }
    *pszTailleSortie = sortie.fin;
  }
  tracer(MODULE, NIVEAU_INFO, "usTRDMEFGroupesOut << OUT");
  return s;
}

Statut usTRDControleDataIn() {
  tracer(MODULE, NIVEAU_INFO, "usTRDControleDataIn >> IN");
  AppelScript appel;
  Statut s = appel.statut_creation();
  if (s == KOB_OK) s = appel.appeler(SCRIPT_CONTROLE_TRD, {});
  int64_t v[6] = {};
  for (uint8_t i = 0; s == KOB_OK && i < 6; ++i) s = appel.lire_entier(i, &v[i]);
  if (s == KOB_OK) {
    ParametresTRD& p = parametres_trd();
    p.usGroupe_FSE = static_cast<uint16_t>(v[0]);
    p.ucNum_Champ_CMPLTFSE = static_cast<uint8_t>(v[1]);
    p.ucNum_Champ_ORGDEST = static_cast<uint8_t>(v[2]);
    p.ucNum_Champ_FSEB2 = static_cast<uint8_t>(v[3]);
    p.ucId_Grp_CRL = static_cast<uint8_t>(v[4]);
    p.ucLg_Grp_CRL = static_cast<uint8_t>(v[5]);
    tracer(MODULE, NIVEAU_DEBUG, "usGroupe_FSE = %u, champs %u %u %u, groupe CRL %u (%u)",
           p.usGroupe_FSE, p.ucNum_Champ_CMPLTFSE, p.ucNum_Champ_ORGDEST, p.ucNum_Champ_FSEB2,
           p.ucId_Grp_CRL, p.ucLg_Grp_CRL);
  }
  tracer(MODULE, NIVEAU_INFO, "usTRDControleDataIn << OUT");
  return s;
}

Statut usSCRIPT_TRDAffectSpecif(uint16_t usIdGroupe, uint8_t ucNbrePres, uint8_t ucCible,
                                uint8_t ucType, const uint8_t* pucValeur, uint8_t ucLongueur,
                                std::string* pValeur) {
  AppelScript appel;
  Statut s = appel.statut_creation();
  if (s != KOB_OK) return s;
  const std::size_t lg = ucLongueur < LG_VALEUR_SCRIPT_MAX ? ucLongueur : LG_VALEUR_SCRIPT_MAX;
  const std::string valeur(reinterpret_cast<const char*>(pucValeur), lg);
  s = appel.appeler(
      SCRIPT_AFFECTATION_TRD,
      {INT_TO_JSVAL(usIdGroupe), INT_TO_JSVAL(ucCible), INT_TO_JSVAL(ucNbrePres),
       INT_TO_JSVAL(ucType), AppelScript::texte(valeur), INT_TO_JSVAL(static_cast<int32_t>(lg))});
  int64_t longueur = 0;
  std::string texte;
  if (s == KOB_OK) s = appel.lire_entier(0, &longueur);
  if (s == KOB_OK && longueur != 0) s = appel.lire_texte(1, &texte);
  // The length the script gives must lie in 0 to 255 and within the text it gives.
  if (s == KOB_OK &&
      (longueur < 0 || longueur > 0xFF || static_cast<uint64_t>(longueur) > texte.size())) {
    tracer(MODULE, NIVEAU_ERREUR, "Longueur rendue par %s incoherente : %lld",
           SCRIPT_AFFECTATION_TRD, static_cast<long long>(longueur));
    s = KOB_ERR_ZONE;
  }
  if (s == KOB_OK) pValeur->assign(texte, 0, static_cast<std::size_t>(longueur));
  return s;
}

#undef trace

}  // namespace kob

extern "C" uint16_t KOB_TraduireFSE(const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                                    uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  using namespace kob;
  return operation(
      NOM, [&] { usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut); },
      [&]() -> Statut {
        Statut s = usIAControleParametresSortieMono(pZDataOut, pszTailleDataOut);
        if (s == KOB_OK) s = usIAControleParametresEntreeMono(pZDataIn, szTailleDataIn);
        if (s != KOB_OK) return s;
        Bloc travail{static_cast<uint8_t*>(allouer(szTailleDataIn))};
        if (travail.octets == nullptr) return KOB_ERR_MEMOIRE;
        // The scripts read the caller's zone in place; it stays the caller's.
        uint8_t* entree = const_cast<uint8_t*>(pZDataIn);
        ZoneScript zone_entree;
        ZoneScript zone_tampon;
        s = zone_entree.enregistrer(entree, szTailleDataIn, 1, "ZoneEntree");
        if (s == KOB_OK) s = KOB_LIE(MC_usControlerFormatZoneMemoire)(zone_entree.numero());
        uint64_t taille_entree = szTailleDataIn;
        const ZData z_entree{1, &entree, &taille_entree};
        if (s == KOB_OK) s = usCTUnGrpInPresents(FONCTION_TRADUIRE_FSE, z_entree);
        if (s == KOB_OK) s = zone_tampon.enregistrer_groupes(travail.octets, szTailleDataIn, 0, "ZoneTampon");
        if (s == KOB_OK) s = usTRDControleDataIn();
        // The control script may have resized the work zone: its block is then another one.
        uint8_t* tampon = nullptr;
        uint64_t lg_tampon = 0;
        if (zone_tampon.enregistree() && zone_tampon.lire_buffer(&tampon, &lg_tampon) == KOB_OK)
          travail.octets = tampon;
        const char* nom = nullptr;
        uint8_t mode = 0;
        if (s == KOB_OK) s = usScriptAExecuter(FONCTION_SCRIPT_TRD, &nom, &mode);
        if (s == KOB_OK && mode == MODE_NATIF) {
          const ZData z_travail{1, &tampon, &lg_tampon};
          // A work zone the control script left empty holds no group to translate.
          s = lg_tampon == 0 ? code_groupe_absent(parametres_trd().usGroupe_FSE)
                             : usTRDMEFGroupesOut(z_travail, pZDataOut, pszTailleDataOut);
        } else if (s == KOB_OK && mode == MODE_SCRIPT) {
          s = traduire_par_script(nom, pZDataOut, pszTailleDataOut);
        }
        // Whatever the status that is not 0 (a warning a script gives included), no zone is
        // handed over.
        if (s != KOB_OK) usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut);
        return s;
      });
}

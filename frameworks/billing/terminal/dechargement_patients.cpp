// KOB_DechargerBeneficiaires: the patients a portable reader terminal collected, unloaded into one
// output block. The terminal is asked in physical mode first (each record the raw image of a
// card, converted by the business scripts "KOB_DBCalculerTailleMsgOut" and "KOB_DBConverMsgV1Ter"),
// then, when it answers that it has no such mode (reason 0x22), in logical mode in the same
// session (each record decoded by the reading tables, decodage_patient.h). A physical record whose
// data the script finds inconsistent (0xF0F0) is dropped, the block kept as the last good
// conversion left it.
#include <cstring>
#include <memory>

#include "appel_script.h"
#include "chargement_tla.h"
#include "cadre_operation.h"
#include "controles_arguments.h"
#include "decodage_patient.h"
#include "dechargement_tla.h"
#include "lecteur_parc.h"
#include "message_lecteur.h"
#include "recherches_lecteur.h"
#include "reponses_dechargement.h"
#include "services_attendus.h"
#include "zone_sortie.h"

namespace kob {

namespace {

using chargement::Liaison;
using chargement::Tampon;

constexpr int MODULE = MODULE_OPERATIONS;
constexpr const char* NOM_OPERATION = "KOB_DechargerBeneficiaires";
constexpr const char* NOM_SESSION = "KOB_DechgPat";
constexpr uint8_t FONCTION_DEMANDE = 36, FONCTION_ENREGISTREMENT = 37, FONCTION_REPONSE = 38;
constexpr uint8_t NATURE_PHYSIQUE = 0x0C, NATURE_LOGIQUE = 0x0A;
constexpr uint16_t REPONSE_MIN = 2, ENREGISTREMENT_MIN = 4;
constexpr uint8_t PREMIER = 0x02, SUIVANT = 0x03, DERNIER = 0x01;
constexpr uint8_t CODE_ENREGISTREMENT_MAX = 0x01;
constexpr Statut KOB_ERR_MODE_INCONNU = 0xF022;
constexpr Statut KOB_ERR_PATIENT_INCOHERENT = 0xF0F0;
constexpr int32_t ARGUMENT_SCRIPT = 2;

// The unload request in the mode; with code 04 the number of patients (two digits at 45).
Statut demander(const Liaison& l, const dechargement::Ressources& r, uint8_t nature, const char* code,
                const char* numfact, uint16_t* nombre) {
  *nombre = 0;
  std::unique_ptr<Tampon> reponse;
  uint16_t recu = 0;
  bool donnees = false;
  if (const Statut s =
          dechargement::demander(l, r, FONCTION_DEMANDE, nature, code, numfact, &reponse, &recu, &donnees);
      s != KOB_OK || !donnees)
    return s;
  if (const Statut s = usLECLireNombrePatients(reponse->data(), recu, nombre); s != KOB_OK) return s;
  tracer(MODULE, NIVEAU_DEBUG, "Nombre de patients = %u", *nombre);
  return KOB_OK;
}

// Output block 0 for `nombre` patients: the record answer's output size times the number.
Statut allouer_sortie(uint16_t nombre, ZData* sortie) {
  uint64_t un = 0;
  if (const Statut s = usMEMCalculerTailleDataOut(FONCTION_REPONSE, 1, &un); s != KOB_OK) return s;
  if (un == 0) return KOB_ERR_ZONE;
  return usMEMAllouerZoneSortie(un * nombre, sortie);
}

// One record request and its answer's common checks: empty or under 2 bytes 0xF0FF; refused:
// the context written back, 0xF000 + code; another status or a code above 01 0xF0FF; shorter
// than 4 bytes 0xF0FF.
Statut enregistrement(const Liaison& l, uint8_t nature, bool premier, Tampon& reponse, uint16_t* recu) {
  const uint8_t message[] = {0x01, 0x04, 0x00, 0x00, nature, premier ? PREMIER : SUIVANT};
  if (const Statut s = chargement::echanger(l, message, sizeof message, reponse, recu); s != KOB_OK) return s;
  if (const Statut s = dechargement::controler_enregistrement(l, reponse.data(), *recu, REPONSE_MIN,
                                                              CODE_ENREGISTREMENT_MAX);
      s != KOB_OK)
    return s;
  return *recu < ENREGISTREMENT_MIN ? KOB_ERR_REPONSE_LECTEUR : KOB_OK;
}

// The logical records, decoded one after the other; the last one must carry the mark.
Statut boucle_logique(const Liaison& l, uint16_t nombre, DecodagePatients& d) {
  std::unique_ptr<Tampon> reponse;
  Statut r = allouer_sortie(nombre, &d.zone);
  if (r == KOB_OK) r = chargement::allouer_reponse(FONCTION_REPONSE, &reponse);
  bool dernier = false;
  for (uint16_t i = 0; i < nombre && r == KOB_OK; ++i) {
    uint16_t recu = 0;
    r = enregistrement(l, NATURE_LOGIQUE, i == 0, *reponse, &recu);
    if (r != KOB_OK) break;
    uint8_t* a = reponse->data();
    if (a[2] == DERNIER) dernier = true;
    a[3] = static_cast<uint8_t>(a[3] + '0');
    r = usLECDecoderPatient(&d, a, recu);
  }
  if (r == KOB_OK && !dernier) r = KOB_ERR_NATURE_DIALOGUE;
  return dechargement::fin_dialogue(l, r);
}

// The physical records, converted by the business scripts into "ZoneSortieGrps" over block 0;
// *pulEcrit the bytes the conversions left there.
Statut lire_physiques(const Liaison& l, uint16_t nombre, ZData& sortie, ZoneScript& zone, uint64_t* ecrit) {
  if (const Statut s = allouer_sortie(nombre, &sortie); s != KOB_OK) return s;
  Statut r = zone.enregistrer_groupes(sortie.TZData[0], sortie.TTailleZone[0], 0, "ZoneSortieGrps");
  if (r != KOB_OK) return r;
  AppelScript taille_script;
  int64_t place = 0;
  r = taille_script.statut_creation();
  if (r == KOB_OK) r = taille_script.appeler("KOB_DBCalculerTailleMsgOut", {INT_TO_JSVAL(ARGUMENT_SCRIPT)});
  if (r == KOB_OK && taille_script.lire_entier(0, &place) != KOB_OK) place = 0;
  if (r == KOB_ERR_EXECUTION_SCRIPT) {
    place = 0;
    r = KOB_OK;
  }
  if (r != KOB_OK) return r;
  if (place <= 0 || place > 0xFFFF) return KOB_ERR_MEMOIRE;
  Tampon reponse(static_cast<uint64_t>(place));
  if (!reponse.ok()) return KOB_ERR_MEMOIRE;
  uint64_t bon = 0;
  for (uint16_t i = 0; i < nombre && r == KOB_OK; ++i) {
    uint16_t recu = 0;
    r = enregistrement(l, NATURE_PHYSIQUE, i == 0, reponse, &recu);
    if (r != KOB_OK) break;
    ZoneScript message;
    r = message.enregistrer(reponse.data(), recu, 0, "ZoneMsgZones");
    if (r != KOB_OK) break;
    AppelScript conversion;
    r = conversion.appeler("KOB_DBConverMsgV1Ter", {INT_TO_JSVAL(ARGUMENT_SCRIPT)});
    if (r == KOB_OK) {
      uint8_t* bloc = nullptr;
      r = zone.lire_buffer(&bloc, &bon);
      if (r == KOB_OK && bloc != sortie.TZData[0]) {
        sortie.TZData[0] = bloc;
        sortie.TTailleZone[0] = bon;
      }
    } else if (r == KOB_ERR_PATIENT_INCOHERENT) {
      tracer(MODULE, NIVEAU_ERREUR, "Donnees patient incoherentes : patient ignore");
      zone.liberer();
      r = zone.enregistrer_groupes(sortie.TZData[0], sortie.TTailleZone[0], bon, "ZoneSortieGrps");
    }
    message.liberer();
  }
  *ecrit = bon;
  return r;
}

// The physical loop, ended by the end of dialogue whatever stopped it.
Statut boucle_physique(const Liaison& l, uint16_t nombre, ZData& sortie, uint64_t* ecrit) {
  *ecrit = 0;
  ZoneScript zone;
  const Statut fin = dechargement::fin_dialogue(l, lire_physiques(l, nombre, sortie, zone, ecrit));
  zone.liberer();
  return fin;
}

}  // namespace

Statut usLECDechargerPatients(const dechargement::Ressources& res, const char* pcCodePorteur,
                              const char* pcNumFact, ZData* ptZDataOut) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_INFO, "usLECDechargerPatients >> IN");
  DecodagePatients d;
  d.zone = *ptZDataOut;
  d.contexte = &usLECDechargerV1TerScript;
  Statut r = dechargement::controler_parametres(res, NOM_SESSION, pcNumFact, true);
  uint16_t lecteur = 0;
  if (r == KOB_OK) r = dechargement::initialiser_lecteur(res, &lecteur);
  if (r == KOB_OK)
    r = chargement::en_session(NOM_SESSION, lecteur, res.mode_tl, [&](const Liaison& l) -> Statut {
      uint16_t nombre = 0;
      Statut s = demander(l, res, NATURE_PHYSIQUE, pcCodePorteur, pcNumFact, &nombre);
      if (s == KOB_ERR_MODE_INCONNU) {
        s = demander(l, res, NATURE_LOGIQUE, pcCodePorteur, pcNumFact, &nombre);
        if (s == KOB_ERR_MODE_INCONNU) {
          tracer(MODULE, NIVEAU_ERREUR, "%s", "Lecteur 131 non g\xe9r\xe9");
          return s;
        }
        if (s != KOB_OK || nombre == 0) return s;
        return boucle_logique(l, nombre, d);
      }
      if (s != KOB_OK || nombre == 0) return s;
      uint64_t ecrit = 0;
      s = boucle_physique(l, nombre, d.zone, &ecrit);
      if (s == KOB_OK) d.fin = PositionZData{ecrit, 0};
      return s;
    });
  *ptZDataOut = d.zone;
  dechargement::rogner_sortie(ptZDataOut, d.fin);
  tracer(MODULE, NIVEAU_INFO, "usLECDechargerPatients << OUT");
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

}  // namespace kob

uint16_t KOB_DechargerBeneficiaires(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                    const char* pcCodePorteur, const char* pcNumFact, int16_t* psNbZDataOut,
                                    uint8_t** TZDataOut, uint64_t* TTailleZoneOut) {
  return kob::dechargement::entree_dechargement(kob::NOM_OPERATION, pcNomRessourcePS, pcNomRessourceLecteur,
                                                pcCodePorteur, pcNumFact, psNbZDataOut, TZDataOut,
                                                TTailleZoneOut, kob::usLECDechargerPatients);
}

// A reader terminal's configuration (answer to function 13) and state (function 43) read into
// groups of an output zone by the reading tables of function 13.
//
// Layout of the configuration answer: byte 0 the status byte; from 1 the hardware part, then the
// application records, whose sizes the tables give; independently, 50-byte records from offset
// 68, one starting with "TLA" when the terminal carries the portable application. Layout of the
// state answer: 122 bytes, the kernel ("Noyau") and card-service ("SupDC") versions on 4 bytes at
// 114 and 118.
//
// Every field is taken only when it ends inside the answer (else 0xF0FF). The state answer is read
// into a zeroed buffer and its two versions only when it reached them: a shorter answer gives
// zero values, never the bytes of an earlier answer.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cadre_kob.h"
#include "codec_zone.h"
#include "configuration_lecteur.h"
#include "lecteur_parc.h"
#include "message_lecteur.h"
#include "services_attendus.h"
#include "suivi_parc/suivi_parc.h"
#include "terminal_kob.h"
#include "zone_sortie.h"

namespace kob {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
// Both types mark a count field. The code folds 15 into 7 right after reading a field's
// description, so later tests compare with 7 alone.
constexpr uint8_t TYPE_COMPTEUR = 7, TYPE_COMPTEUR_ETENDU = 15;
constexpr uint16_t GROUPE_COMPOSANTS_LECTEUR = 61;
constexpr std::size_t TAILLE_PREMIER_CHAMP_61 = 15;
constexpr std::size_t DEBUT_ENREGISTREMENTS_TLA = 68, TAILLE_ENREGISTREMENT_TLA = 50;
// 68 + 50: the shortest answer holding one whole record. The threshold also keeps the unsigned
// subtraction of 68 in the scan from wrapping on a short answer.
constexpr uint64_t TAILLE_MIN_SCAN_TLA = 118;

// The value of the field by its type: type 1 without its leading "0" (one character kept), types 3
// and 5 without their trailing blanks.
std::string reduire(const uint8_t* octets, std::size_t lg, uint8_t type) {
  std::string v(reinterpret_cast<const char*>(octets), lg);
  if (type == TYPE_NUMERIQUE) {
    const std::size_t d = v.find_first_not_of('0');
    // A value made of zeros keeps its last one: "000" becomes "0" and "0042" becomes "42". An
    // empty value stays empty, since size() - 1 would wrap.
    v.erase(0, d == std::string::npos ? (v.empty() ? 0 : v.size() - 1) : d);
  } else if (type == TYPE_ALPHANUMERIQUE || type == TYPE_DATE12) {
    const std::size_t f = v.find_last_not_of(' ');
    // A blank value becomes empty; otherwise the cut falls just after the last character that is
    // not a blank.
    v.erase(f == std::string::npos ? 0 : f + 1);
  }
  return v;
}

// Write state of one conversion. The zone and the group position are copies, so the caller's group
// position does not move; the field and end positions are the caller's own and advance as segments
// are written.
struct Ecriture {
  ZData zone;
  PositionZData groupe;
  PositionZData* champ;
  PositionZData* fin;

  // An empty value is still written, as a segment of length 0, so the fields after it keep their
  // rank in the group. The static byte gives such a segment a valid address.
  Statut segment(const void* octets, std::size_t lg, uint8_t type) {
    static const uint8_t vide = 0;
    return usMANAddSegmentDansDataOut(lg != 0 ? static_cast<const uint8_t*>(octets) : &vide, lg, 0, type, 0, champ,
                                      zone, groupe, fin);
  }
};

}  // namespace

// Both outputs are zeroed first, so a null or short answer leaves defined bytes. Each version has
// its own length test: an answer of 120 bytes gives the kernel version (it ends at 118) but not
// the card-service one (it ends at 122).
void lire_versions_etat(const uint8_t* pucEtat, uint64_t ulTaille, uint8_t* pucNoyau, uint8_t* pucSupDC) {
  std::memset(pucNoyau, 0, TAILLE_VERSION_ETAT);
  std::memset(pucSupDC, 0, TAILLE_VERSION_ETAT);
  if (pucEtat == nullptr) return;
  if (ulTaille >= POSITION_NOYAU_ETAT + TAILLE_VERSION_ETAT)
    std::memcpy(pucNoyau, pucEtat + POSITION_NOYAU_ETAT, TAILLE_VERSION_ETAT);
  if (ulTaille >= POSITION_SUPDC_ETAT + TAILLE_VERSION_ETAT)
    std::memcpy(pucSupDC, pucEtat + POSITION_SUPDC_ETAT, TAILLE_VERSION_ETAT);
}

// Walks the reading tables without touching the answer: plain fields add to the hardware size,
// sub-fields to the size of one application record, and the count follows by division. With 40
// bytes of hardware and records of 30, 130 bytes give 90 / 30 = 3.
Statut usLECCalculerNbAppli(uint16_t usTailleMsg, uint8_t* pucNbAppli) {
  KOB_GARDE();
  if (pucNbAppli == nullptr || usTailleMsg == 0) return KOB_ERR_ZONE;
  const RecherchesTailles& t = recherches_tailles();
  uint32_t materiel = 0, appli = 0;
  uint8_t nb_groupes = 0, occ_max = 0, info = 0;
  // Reads at most two super-groups, mode 1 then mode 2. The group and field getters receive no
  // super-group, so they must follow this call. A failure here just ends the walk; if the first
  // one fails, the record size stays 0 and the call returns KOB_ERR_ZONE below.
  for (uint8_t mode = 1; t.lect_super_groupe(mode, FONCTION_CONFIGURATION, &nb_groupes, &occ_max, &info) == KOB_OK;
       mode = 2) {
    if (occ_max != 0)
      for (uint8_t g = 1; g != 0 && g <= nb_groupes; ++g) {
        uint16_t id = 0;
        uint8_t mode_traitement = 0, nb_champs = 0;
        if (const Statut r = t.lect_groupe(g, &id, &mode_traitement, &nb_champs); r != KOB_OK) return r;
        for (uint8_t f = 1; f != 0 && f <= nb_champs; ++f) {
          uint16_t lg = 0, info_champ = 0;
          uint8_t type = 0, nb_sous = 0, occ = 0;
          if (const Statut r = t.champ_cfg(g, f, &lg, &type, &nb_sous, &occ, &info_champ); r != KOB_OK) return r;
          if (type == TYPE_COMPTEUR_ETENDU) type = TYPE_COMPTEUR;
          // A count field without sub-fields adds to neither size, because its value is computed
          // and takes no bytes of the answer. The conversion follows the same rule, and the two
          // must stay in step.
          if (nb_sous == 0 && type != TYPE_COMPTEUR) {
            materiel += lg;
            continue;
          }
          for (uint8_t s = 1; s != 0 && s <= nb_sous; ++s) {
            uint16_t lg_sous = 0;
            uint8_t type_sous = 0;
            if (const Statut r = t.sous_champ_cfg(g, f, s, &lg_sous, &type_sous); r != KOB_OK) return r;
            // Lengths are added once, whatever number of occurrences the table allows: this is the
            // size of one record, not of the whole list.
            appli += lg_sous;
          }
        }
      }
    if (mode == 2) break;
  }
  tracer(MODULE, NIVEAU_DEBUG, "TailleMsg = %u; TailleInfoMateriel = %u; TailleInfoAppli = %u", usTailleMsg,
         materiel, appli);
  // Also protects the modulo and the division below from a zero divisor.
  if (appli == 0) return KOB_ERR_ZONE;
  // The first test must come before the subtraction, which is unsigned and would wrap. A message
  // of exactly the hardware size passes and gives 0 applications.
  if (usTailleMsg < materiel || (usTailleMsg - materiel) % appli != 0) return KOB_ERR_REPONSE_LECTEUR;
  const uint32_t n = (usTailleMsg - materiel) / appli;
  *pucNbAppli = static_cast<uint8_t>(n);
  return KOB_OK;
}

// Runs through the same tables as usLECCalculerNbAppli, this time moving a cursor p through the
// answer and writing a group or a segment for each entry met. The first status that is not KOB_OK
// stops the reading, and what was already written stays in the zone.
Statut usLECConverMsgLecteurCfgDataOut(uint8_t ucNumFonction, const uint8_t* pcMsg, uint64_t ulTailleMsg,
                                       const uint8_t* pucVersionNoyau, const uint8_t* pucVersionSupDC,
                                       uint16_t usPosition, uint8_t ucNbAppli, ZData zone, PositionZData stPosGroupe,
                                       PositionZData* pstPosChamp, PositionZData* pstPosFin, uint8_t bModeTL) {
  KOB_GARDE();
  if (pcMsg == nullptr || pstPosChamp == nullptr || pstPosFin == nullptr || pucVersionNoyau == nullptr ||
      pucVersionSupDC == nullptr)
    return KOB_ERR_ZONE;
  const RecherchesTailles& t = recherches_tailles();
  Ecriture e{zone, stPosGroupe, pstPosChamp, pstPosFin};
  uint64_t p = usPosition;
  // A field of `lg` answer bytes at p, or 0xF0FF when it would end past the answer.
  const auto prendre = [&](uint16_t lg, uint8_t type, std::string* v) -> Statut {
    // p is compared first so that ulTailleMsg - p cannot wrap. In an answer of 131 bytes, a field
    // of 4 at 130 is refused, as 1 byte is left.
    if (p > ulTailleMsg || lg > ulTailleMsg - p) {
      tracer(MODULE, NIVEAU_ERREUR, "Reponse du lecteur trop courte (%u octets) pour un champ de %u a %u",
             static_cast<unsigned>(ulTailleMsg), lg, static_cast<unsigned>(p));
      return KOB_ERR_REPONSE_LECTEUR;
    }
    *v = reduire(pcMsg + p, lg, type);
    // The cursor moves by the table's width, not by the reduced length: "TLA" in a name field of
    // 26 bytes writes 3 characters but consumes 26.
    p += lg;
    return KOB_OK;
  };
  uint8_t nb_groupes = 0, occ_max = 0, info = 0;
  // A missing first super-group is an error here, whereas a missing second one further down is a
  // normal end.
  Statut r = t.lect_super_groupe(1, ucNumFonction, &nb_groupes, &occ_max, &info);
  if (r != KOB_OK) return r;
  for (uint8_t mode = 1; r == KOB_OK;) {
    // The super-group repeats while its allowance and the answer's bytes last, so an answer ending
    // between two occurrences is no error. Inside an occurrence, a field that lacks its bytes is.
    for (uint8_t occ = 1; r == KOB_OK && occ <= occ_max && p < ulTailleMsg && occ != 0; ++occ)
      for (uint8_t g = 1; r == KOB_OK && g != 0 && g <= nb_groupes; ++g) {
        uint16_t id = 0;
        uint8_t mode_traitement = 0, nb_champs = 0;
        r = t.lect_groupe(g, &id, &mode_traitement, &nb_champs);
        // The group must be opened before its fields: the call receives the address of the group
        // position that the segments then use.
        if (r == KOB_OK) r = usMANAddGroupeDataOut(id, e.fin, &e.groupe, e.champ, e.zone);
        for (uint8_t f = 1; r == KOB_OK && f != 0 && f <= nb_champs; ++f) {
          uint16_t lg = 0, info_champ = 0;
          uint8_t type = 0, nb_sous = 0, occ_champ = 0;
          r = t.champ_cfg(g, f, &lg, &type, &nb_sous, &occ_champ, &info_champ);
          if (r != KOB_OK) break;
          if (type == TYPE_COMPTEUR_ETENDU) type = TYPE_COMPTEUR;
          tracer(MODULE, NIVEAU_DEBUG,
                 "IdGroupe = %u; IndiceChamp = %u; LgChp = %u; TypeChp = %u NbSsChp = %u; NbMaxOccChp = %u", id, f, lg,
                 type, nb_sous, occ_champ);
          std::string v;
          if (nb_sous != 0) {
            // The record repeats until the answer or the allowed occurrences run out. With records
            // of 30 starting at 41 in an answer of 131 bytes, p goes 71, 101, 131 and the loop
            // stops after three.
            for (uint8_t o = 1; r == KOB_OK && o != 0 && o <= occ_champ && p < ulTailleMsg; ++o)
              for (uint8_t s = 1; r == KOB_OK && s != 0 && s <= nb_sous; ++s) {
                uint16_t lg_sous = 0;
                uint8_t type_sous = 0;
                r = t.sous_champ_cfg(g, f, s, &lg_sous, &type_sous);
                if (r != KOB_OK) break;
                tracer(MODULE, NIVEAU_DEBUG, "LgSousChp = %u; TypeSousChp = %u", lg_sous, type_sous);
                r = prendre(lg_sous, type_sous, &v);
                if (r == KOB_OK) r = e.segment(v.data(), v.size(), type_sous);
              }
            continue;
          }
          if (type == TYPE_COMPTEUR) {
            v = std::to_string(ucNbAppli);
            // The field's width bounds the decimal text: a count of 100 does not fit a width of 2
            // and gives KOB_ERR_ZONE.
            if (v.size() > lg) r = KOB_ERR_ZONE;
          } else {
            r = prendre(lg, type, &v);
          }
          // The bytes of this field have already been consumed at their full width, so cutting or
          // replacing the text does not shift the fields that follow.
          if (r == KOB_OK && id == GROUPE_COMPOSANTS_LECTEUR && f == 1) {
            v.resize(std::min(v.size(), TAILLE_PREMIER_CHAMP_61));
            if (bModeTL != 0) v = "PCSC";
          }
          if (r == KOB_OK) r = e.segment(v.data(), v.size(), type);
        }
        if (r == KOB_OK && id == GROUPE_COMPOSANTS_LECTEUR) {
          // The reader's kernel and card-service versions close its component list.
          e.segment("Noyau", 5, TYPE_ALPHANUMERIQUE);
          // Written as received, without going through reduire, so "0104" keeps its leading zero.
          // Each component takes four segments: name, version and two empty ones.
          e.segment(pucVersionNoyau, TAILLE_VERSION_ETAT, TYPE_NUMERIQUE);
          e.segment(nullptr, 0, TYPE_DATE12);
          e.segment(nullptr, 0, TYPE_ALPHANUMERIQUE);
          e.segment("SupDC", 5, TYPE_ALPHANUMERIQUE);
          e.segment(pucVersionSupDC, TAILLE_VERSION_ETAT, TYPE_NUMERIQUE);
          e.segment(nullptr, 0, TYPE_DATE12);
          e.segment(nullptr, 0, TYPE_ALPHANUMERIQUE);
        }
      }
    if (r != KOB_OK || mode == 2) break;
    mode = 2;
    // No second super-group: the loop ends with r still KOB_OK, and the conversion has succeeded.
    if (t.lect_super_groupe(mode, ucNumFonction, &nb_groupes, &occ_max, &info) != KOB_OK) break;
  }
  return r;
}

// Order matters here: the configuration dialogue, the scan for "TLA", the count of applications,
// the state dialogue, then the conversion, which needs both answers. The state request reuses
// pcMsgIn, so the configuration request is lost, while its answer stays intact in pcMsgOut because
// the state has its own buffer.
Statut usLECLireConfigLecteur(const char* pcNomRessource, uint8_t* pcMsgIn, uint16_t usTailleMsgIn, uint8_t* pcMsgOut,
                              uint16_t usTailleMaxMsgOut, PositionZData* pstPosGroupe, ZData zone,
                              PositionZData* pstPosFin, PositionZData* pstPosChamp, uint16_t* pusNbLecteurs,
                              uint8_t bModeTL, uint8_t* pbTLA, uint8_t bSansSuiviParc) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_DEBUG, "usLECLireConfigLecteur >> IN NomRess = %s",
         pcNomRessource != nullptr ? pcNomRessource : "");
  if (pcMsgIn == nullptr || pcMsgOut == nullptr || pstPosGroupe == nullptr || pstPosFin == nullptr ||
      pstPosChamp == nullptr || pusNbLecteurs == nullptr || pbTLA == nullptr)
    return KOB_ERR_ZONE;
  // Carries the buffer's capacity into the dialogue and the received length out of it.
  uint64_t recu = usTailleMaxMsgOut;
  Statut r = usLECDialogue("KOB_LireConfig", pcNomRessource, MODE_EXCLUSIVITE_TERMINAL, FONCTION_CONFIGURATION, pcMsgIn,
                           usTailleMsgIn, pcMsgOut, &recu, bModeTL);
  bool tla = false;
  // The status byte alone is not a configuration. From here recu - 1 is at least 1, as the count
  // of applications requires. On this return, as on a failed dialogue, *pbTLA is left untouched.
  if (r == KOB_OK && recu < 2) return KOB_ERR_REPONSE_LECTEUR;
  if (r == KOB_OK) {
    *pbTLA = 0;
    // Whole records alone are compared: 234 bytes give (234 - 68) / 50 = 3, at offsets 68, 118 and
    // 168, and the last 16 bytes are not looked at.
    if (recu >= TAILLE_MIN_SCAN_TLA)
      for (uint64_t n = 0; n < (recu - DEBUT_ENREGISTREMENTS_TLA) / TAILLE_ENREGISTREMENT_TLA; ++n)
        if (std::memcmp(pcMsgOut + DEBUT_ENREGISTREMENTS_TLA + n * TAILLE_ENREGISTREMENT_TLA, "TLA", 3) == 0) tla = true;
    *pbTLA = tla ? 1 : 0;
  }
  // Outside TL mode the flag is reported but does not stop the reading. In TL mode without "TLA",
  // r is KOB_OK and the reader is not counted.
  if (r != KOB_OK || (bModeTL != 0 && !tla)) return r;
  // Counted before the sizes are checked, so a reader whose answer then gives 0xF0FF is still
  // counted.
  ++*pusNbLecteurs;
  uint8_t nb_appli = 0;
  if ((r = usLECCalculerNbAppli(static_cast<uint16_t>(recu - 1), &nb_appli)) != KOB_OK) return r;
  // The count fields carry this raised number: three applications are written as "5".
  nb_appli = static_cast<uint8_t>(nb_appli + 2);
  tracer(MODULE, NIVEAU_DEBUG, "Nombre d'applis = %u", nb_appli);

  uint16_t position = 0;
  if ((r = usLECEnteteMsgIn(FONCTION_ETAT, pcMsgIn, &position)) != KOB_OK) return r;
  std::vector<uint8_t> etat(TAILLE_REPONSE_ETAT, 0);
  uint64_t recu_etat = etat.size();
  if ((r = usLECDialogue("KOB_EtatLecteur", pcNomRessource, MODE_EXCLUSIVITE_TERMINAL, FONCTION_ETAT, pcMsgIn, position,
                         etat.data(), &recu_etat, bModeTL)) != KOB_OK)
    return r;
  uint8_t noyau[TAILLE_VERSION_ETAT], supdc[TAILLE_VERSION_ETAT];
  // The length is capped at the buffer's size, so the two copies stay inside it whatever length
  // the dialogue reports.
  lire_versions_etat(etat.data(), std::min<uint64_t>(recu_etat, etat.size()), noyau, supdc);

  // Position 1 skips the status byte, while recu still counts it, since positions are measured
  // from byte 0.
  r = usLECConverMsgLecteurCfgDataOut(FONCTION_CONFIGURATION, pcMsgOut, recu, noyau, supdc, 1, nb_appli, zone,
                                      *pstPosGroupe, pstPosChamp, pstPosFin, bModeTL);
  if (bSansSuiviParc == 0 && r == KOB_OK) {
    // The reader's record is made from the bytes written in the zone's first block.
    const uint64_t n = pstPosFin->usIndiceMatrice == 0 ? pstPosFin->szPosDansMatrice : zone.TTailleZone[0];
    // The copy starts at the beginning of the block, so it includes whatever was written before
    // this reading, such as the header. At least one byte is requested, even when nothing was
    // written.
    auto* copie = static_cast<uint8_t*>(allouer(n == 0 ? 1 : n));
    if (copie == nullptr) {
      tracer(MODULE, NIVEAU_ERREUR, "Erreur d'allocation de %u octets", static_cast<unsigned>(n));
      // Without memory for the copy, the fleet-tracking record is skipped and the reading still
      // succeeds, its groups being in the zone.
      r = KOB_OK;
    } else {
      std::memcpy(copie, zone.TZData[0], n);
      uint64_t taille = n;
      r = usSPAjouterInfoLecteur(pcNomRessource, *pusNbLecteurs, ZData{1, &copie, &taille});
      liberer(copie);
    }
  }
  tracer(MODULE, NIVEAU_DEBUG, "usLECLireConfigLecteur << OUT");
  return r;
}

namespace {

constexpr uint16_t GROUPE_ENTETE_CONFIGURATION = 60;

// Where the reading starts in a zone whose header the script wrote: behind group 60 (the header
// group the scripts write), or behind the `ecrit` bytes when the scripts wrote no such group.
PositionZData apres_entete(ZData zone, uint64_t ecrit) {
  PositionZData contenu{};
  uint64_t lg = 0;
  // The start is the address found for the header group moved on by its length. If either call
  // fails, the number of bytes written decides.
  if (usMANGetAdresseChamp(GROUPE_ENTETE_CONFIGURATION, 1, 0, zone, &contenu, &lg) == KOB_OK &&
      usMANAvanceDansZone(zone, &contenu, lg) == KOB_OK)
    return contenu;
  return PositionZData{ecrit, 0};
}

// Fleet tracking's reading of one reader: the configuration read into a zone of its own, after
// the header of the scripts, and recorded for the reader.
Statut lire_configuration_parc(const char* pcNomRessource, uint8_t ucMode, uint8_t* pbTLA) {
  KOB_GARDE();
  tracer(MODULE_PARC, NIVEAU_DEBUG, "TNom Ressource = %s", pcNomRessource != nullptr ? pcNomRessource : "");
  uint8_t* blocs[1] = {};
  uint64_t tailles[1] = {};
  ZData zone{1, blocs, tailles};
  // From this allocation on, no step returns early: each one runs only while r is KOB_OK, so the
  // first failure is kept and the zone is still released at the end.
  Statut r = usMEMCalculeEtAlloueZoneSortie(FONCTION_CONFIGURATION, 1, &zone);
  if (r != KOB_OK) return r;
  uint64_t ecrit = 0;
  // The header has to be written first, because the position where the groups of the reading begin
  // is derived from it.
  r = usSCRIPT_LCEntete(&ecrit, zone);
  const PositionZData debut = r == KOB_OK ? apres_entete(zone, ecrit) : PositionZData{};
  uint16_t taille_in = 0, taille_out = 0;
  if (r == KOB_OK) r = usLECCalculerTailleMsgIn(FONCTION_CONFIGURATION, &taille_in);
  if (r == KOB_OK) r = usLECCalculerTailleMsgOut(FONCTION_CONFIGURATION, &taille_out);
  std::vector<uint8_t> msg_in, msg_out;
  if (r == KOB_OK) {
    tracer(MODULE_PARC, NIVEAU_DEBUG, "Allocation de l'espace pour le message vers le lecteur");
    // The same buffer carries the state message's header afterwards.
    msg_in.assign(std::max<uint16_t>(taille_in, TAILLE_ENTETE_MAX), 0);
    // At least one byte, so that data() points to real storage even if the tables give a size of
    // 0.
    msg_out.assign(std::max<uint16_t>(taille_out, 1), 0);
  }
  uint16_t position = 0;
  if (r == KOB_OK) r = usLECEnteteMsgIn(FONCTION_CONFIGURATION, msg_in.data(), &position);
  if (r == KOB_OK) {
    // The end position starts behind the header, so the first group is added after it rather than
    // over it.
    PositionZData groupe{}, fin = debut, champ{};
    uint16_t nb = 0;
    // nb starts at 0 for this single reader, so its record is added with the number 1. The final 0
    // asks for that record.
    r = usLECLireConfigLecteur(pcNomRessource, msg_in.data(), static_cast<uint16_t>(std::max(taille_in, position)),
                               msg_out.data(), static_cast<uint16_t>(msg_out.size()), &groupe, zone, &fin, &champ, &nb,
                               ucMode, pbTLA, 0);
  }
  // The zone can go now: the record was made from a separate copy of its first block.
  usMEMLibererZone(&zone);
  return r;
}

// Installs the reading in fleet tracking's hook during static initialisation; the comma expression
// only gives the constant a value. Nothing here calls the function by name, so if this object is
// left out of the link, the hook is not set.
const bool g_lecture_installee = (lecture_configuration_parc() = &lire_configuration_parc, true);

}  // namespace

}  // namespace kob

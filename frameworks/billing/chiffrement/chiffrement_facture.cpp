// The local cipher of an invoice part and KOB_ChiffrerFacture (chiffrement.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "allocation_kob.h"
#include "api_mgc.h"
#include "cadre_kob.h"
#include "cadre_operation.h"
#include "chiffrement.h"
#include "chiffrement_cms.h"
#include "codec_zone.h"
#include "controles_arguments.h"
#include "cp1252.h"
#include "enregistrements_b2.h"
#include "hote_script.h"
#include "initialisation_kob.h"
#include "jsapi.h"
#include "lecteur_parc.h"
#include "pont_script.h"
#include "services_attendus.h"
#include "signature_cartes.h"
#include "zone_memoire.h"

using namespace thelvane::cp1252;

namespace kob {

namespace crypto = thelvane::cryptographie;

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
constexpr int NIVEAU_AVERTISSEMENT = 3;
constexpr const char* NOM = "KOB_ChiffrerFacture";
// This offset serves in two records: its low bit is read in the '2'/'M' record to choose the
// conditional kind, and the mark '~' is written there in the type 5 record.
constexpr uint64_t POS_MARQUE_CHIFFREE = 125;
constexpr uint64_t POS_SORTE_CHIFFREE = 126;
constexpr uint8_t MARQUE_CHIFFREE = '~';
constexpr uint8_t SORTE_CONDITIONNELLE = 11;
constexpr uint8_t SORTE_SIMPLE = 9;
// Offsets within field 1 of the group, not within the records of field 2.
constexpr uint64_t POS_MODE_SECURISATION_FSE = 18;
constexpr uint64_t POS_MODE_SECURISATION_DRE = 40;
constexpr uint8_t TYPE_FSE = 1;
constexpr uint8_t TYPE_DRE = 2;
constexpr uint8_t SORTE_A_APPLIQUER = '2';
constexpr uint8_t SELECTEUR_LOCAL = '0';
// Put in the row count before the lookup, so that a lookup that succeeds without giving a count is
// still noticed.
constexpr uint16_t SENTINELLE = 0xFFFF;
constexpr const char* FONCTION_VERSION = "KOB_CHIFMajVersion";
constexpr const char* ZONE_VERSION = "ZoneChifFacture";
constexpr uint16_t AUCUNE_ZONE = 0xFFFF;
// The bytes of a group beyond its content: 2 of number and at most 5 of coded length, and the
// same 5 for each field's length.
constexpr uint64_t LG_ENTETES_GROUPE = 2 + 5 + 4 * 5;

void tracer_rien_a_chiffrer() {
  tracer(MODULE, NIVEAU_AVERTISSEMENT, "%s", "usCHIFFacture: pas de zones à chiffrer !!!"_w1252.c_str());
}

// The 'C' run of one key: the recipient text, the CMS length (big-endian) and the CMS.
Statut run_type_c(const CleChiffrement& cle, const std::string& texte, const std::vector<uint8_t>& cms,
                  std::vector<uint8_t>& run) {
  // The lengths take one byte for the text and two for the CMS, so the caller must keep to 255 and
  // 65535 bytes. A CMS of 0x0312 bytes is announced as 03 12.
  std::vector<uint8_t> donnees;
  donnees.reserve(texte.size() + cms.size() + 3);
  donnees.push_back(static_cast<uint8_t>(texte.size()));
  donnees.insert(donnees.end(), texte.begin(), texte.end());
  donnees.push_back(static_cast<uint8_t>(cms.size() >> 8));
  donnees.push_back(static_cast<uint8_t>(cms.size() & 0xFF));
  donnees.insert(donnees.end(), cms.begin(), cms.end());
  uint64_t taille = 0;
  // First call without a destination, to learn the size of the run; the second writes it into a
  // buffer of exactly that size.
  Statut s = usCreeTypes('C', &cle.ucComplement, 1, donnees.data(), donnees.size(), nullptr, &taille);
  if (s != KOB_OK) return s;
  run.resize(taille);
  return usCreeTypes('C', &cle.ucComplement, 1, donnees.data(), donnees.size(), run.data(), &taille);
}

// Two digits per octet with single spaces between: 0x0A, 0xFF gives "0A FF".
std::string hexa_espace(const uint8_t* octets, std::size_t n) {
  static const char chiffres[] = "0123456789ABCDEF";
  std::string t;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) t += ' ';
    t += chiffres[octets[i] >> 4];
    t += chiffres[octets[i] & 0x0F];
  }
  return t;
}

// One invoice part of the input: where its group lies, its records and their cipher.
struct Partie {
  uint16_t groupe;
  uint8_t type;
  uint64_t pos_mode;
  bool presente = false;
  PositionZData position{};
  uint8_t* copie = nullptr;  // field 2 (malloc)
  uint64_t lg_copie = 0;
  uint8_t* chiffree = nullptr;  // malloc
  uint64_t lg_chiffree = 0;
  uint8_t hmac[LG_HMAC] = {};
  uint32_t lg_hmac = 0;
  uint64_t lg_champ1 = 0, lg_champ4 = 0;
  // Both blocks are freed on whichever path chiffrer_facture leaves by. A copy of a Partie would
  // free them twice, which is why parts are handed on by reference or pointer.
  ~Partie() {
    std::free(copie);
    std::free(chiffree);
  }
};

// Takes one part from its group to its ciphered form and HMAC. An absent group is no error here:
// `presente` stays false and the caller decides. The lengths of fields 1 and 4 are kept for sizing
// the output.
Statut traiter_partie(ZData z, Partie& p, Statut& avertissement) {
  if (usMANGetPosGroupe(p.groupe, 1, &p.position, z) != KOB_OK) return KOB_OK;
  p.presente = true;
  PositionZData pos1{};
  Statut s = usMANGetAdresseChampGroupeCourant(1, z, p.position, &pos1, &p.lg_champ1);
  if (s != KOB_OK) return s;
  // The mode byte has to lie inside field 1: at offset 18 an FSE field needs at least 19 bytes, at
  // offset 40 a DRE field at least 41.
  if (p.lg_champ1 <= p.pos_mode) return KOB_FACT_NON_INTEGRE;
  uint8_t mode = 0;
  PositionZData pm = pos1;
  if ((s = usMANAvanceDansZone(z, &pm, p.pos_mode)) != KOB_OK ||
      (s = usMANExtraitDonneesZDataDansSegment(z, pm, 1, &mode)) != KOB_OK)
    return KOB_FACT_NON_INTEGRE;
  // A space in the securing mode is taken as the sign of a part already ciphered, so the part is
  // refused before any copy or certificate work.
  if (mode == ' ') return KOB_FACT_DEJA_CHIFFREE;
  PositionZData pos4{};
  // Field 4 is optional; when it is absent it counts for 0 bytes in the output size.
  if (usMANGetAdresseChampGroupeCourant(4, z, p.position, &pos4, &p.lg_champ4) != KOB_OK) p.lg_champ4 = 0;
  if ((s = usControleGpeFact_Chif_AjSig(USAGE_CHIFFREMENT, z, p.position, &p.copie, &p.lg_copie)) != KOB_OK)
    return s;
  s = usChiffrerFact(p.copie, p.lg_copie, p.type, &p.chiffree, &p.lg_chiffree);
  if (est_avertissement(s)) {
    // Warnings are bit sets under 0xFE00, so they combine with OR: 0xFE01 and 0xFE02 give 0xFE03.
    avertissement = avertissement == KOB_OK ? s : static_cast<Statut>(avertissement | s);
  } else if (s != KOB_OK) {
    return s;
  }
  // The HMAC covers the part as it will be written, blanked, marked and with its 'C' records, so
  // it has to come after the cipher.
  return usCalculerHMAC(p.chiffree, p.lg_chiffree, p.hmac, &p.lg_hmac);
}

Statut chiffrer_facture(uint8_t* pZDataIn, uint64_t szTailleDataIn, uint8_t** pZDataOut,
                        uint64_t* pszTailleDataOut) {
  Statut s = usIAControleParametresSortieMono(pZDataOut, pszTailleDataOut);
  if (s == KOB_OK) s = usIAControleParametresEntreeMono(pZDataIn, szTailleDataIn);
  if (s != KOB_OK) return s;
  // The work runs on a copy of the caller's zone, seen as a ZData of one segment. `bloc` and
  // `taille` are pointed to by `z` and must live as long as it does.
  std::vector<uint8_t> entree(pZDataIn, pZDataIn + szTailleDataIn);
  uint8_t* bloc = entree.data();
  uint64_t taille = entree.size();
  const ZData z{1, &bloc, &taille};

  Statut avertissement = KOB_OK;
  Partie fse{GROUPE_FSE, TYPE_FSE, POS_MODE_SECURISATION_FSE};
  Partie dre{GROUPE_DRE, TYPE_DRE, POS_MODE_SECURISATION_DRE};
  // Both parts are finished before the output is allocated, so a failure in either gives no
  // output, even when the other part succeeded.
  if ((s = traiter_partie(z, fse, avertissement)) != KOB_OK) return s;
  Statut avert_dre = KOB_OK;
  if ((s = traiter_partie(z, dre, avert_dre)) != KOB_OK) return s;
  if (avert_dre != KOB_OK)
    avertissement = static_cast<Statut>((avertissement == KOB_OK ? KOB_AVERT_CERTIFICAT : avertissement) | avert_dre);
  // One group is enough; with neither, the status names the FSE group.
  if (!fse.presente && !dre.presente) {
    tracer(MODULE, NIVEAU_ERREUR, "%s", "ERREUR : pas de groupe 150 ou 160 en entrée"_w1252.c_str());
    return static_cast<Statut>(KOB_GROUPE_ABSENT + GROUPE_FSE);
  }

  // The output holds each group whole, its field 4 included, whatever its length.
  uint64_t taille_sortie = 0;
  // An upper bound: 27 bytes of headers per group at the longest length coding, plus the contents.
  // The real size is usually smaller and replaces this one after the writing.
  for (const Partie* p : {&fse, &dre})
    if (p->presente) taille_sortie += LG_ENTETES_GROUPE + p->lg_champ1 + p->lg_chiffree + p->lg_hmac + p->lg_champ4;
  // The block goes to the caller's pointers before it is filled: should a group fail to be
  // written, the frame's reset frees it through them.
  auto* sortie = static_cast<uint8_t*>(allouer_zero(taille_sortie));
  if (sortie == nullptr) return KOB_ERR_ZONE;
  *pZDataOut = sortie;
  *pszTailleDataOut = taille_sortie;
  uint8_t* bloc_sortie = sortie;
  uint64_t taille_bloc = taille_sortie;
  const ZData zs{1, &bloc_sortie, &taille_bloc};
  // Declared outside the loop because the same position is handed on from the FSE group to the DRE
  // group.
  PositionZData fin{};
  uint64_t ecrit = 0;
  for (const Partie* p : {&fse, &dre}) {
    if (!p->presente) continue;
    uint64_t lg_groupe = 0;
    uint8_t nb_octets = 0;
    if ((s = usMajZOutFact(z, p->position, zs, &fin, p->groupe, p->chiffree, p->lg_chiffree, p->hmac,
                           p->lg_hmac, &lg_groupe, &nb_octets)) != KOB_OK)
      return s;
    // Each group counts its 2 bytes of number, the bytes its coded length took, and its content.
    ecrit += 2 + nb_octets + lg_groupe;
  }
  *pszTailleDataOut = ecrit;
  return avertissement;
}

}  // namespace

// Empty when no working directory is set, which usSetSeed turns into KOB_ERR_GRAINE. The separator
// is added just when missing: "/a" and "/a/" lead to the same file.
std::string fichier_graine() {
  const char* travail = etat_initialisation().pcRepertoireTravail;
  if (travail == nullptr || travail[0] == 0) return {};
  std::string chemin = travail;
  if (chemin.back() != '/') chemin += '/';
  return chemin + FICHIER_GRAINE;
}

// With the debug set, flux 'D' and 'T' both give 'D' and the real flux 'R' is refused; with the
// normal set, 'R' gives 'R' and the two others 'T'. The output is written on success alone.
Statut environnement_certificats(char cTypeFlux, char* pcEnvironnement) {
  const uint8_t debug = etat_kob().bCertDebug;
  if (debug > 1 || (cTypeFlux != 'D' && cTypeFlux != 'T' && cTypeFlux != 'R')) return KOB_ERR_ZONE;
  if (debug == 1 && cTypeFlux == 'R') {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : flux reel refuse avec les certificats de debug");
    return KOB_ERR_CERTIFICAT;
  }
  *pcEnvironnement = debug == 1 ? 'D' : (cTypeFlux == 'R' ? 'R' : 'T');
  return KOB_OK;
}

Statut usCHIFLecteurPoste(const uint8_t* pucFacture, uint64_t ulLg, uint8_t** ppucChiffree,
                          uint64_t* pulLgChiffree, const ContexteChiffrement& contexte,
                          char cTypeFlux) {
  KOB_GARDE();
  char environnement = 0;
  Statut s = environnement_certificats(cTypeFlux, &environnement);
  if (s != KOB_OK) return s;
  // Tested before the certificates, so a part with nothing to cipher passes even where none are
  // installed.
  if (contexte.zone.empty()) return KOB_RIEN_A_CHIFFRER;
  // Must stay a named object: a temporary would end on this line, and the checks below would no
  // longer share one pass.
  const PasseCertificats passe;
  Statut avertissement = usCHIFControleFichPCSC(environnement);
  if (est_echec(avertissement)) return avertissement;
  // Follows the order of acCertificat: 'T', 'R', 'D'.
  const int indice = environnement == 'T' ? 0 : environnement == 'R' ? 1 : 2;

  std::vector<uint8_t> chiffree(pucFacture, pucFacture + ulLg);
  // Start of the current key's slice of the zone. Keys with 10, 0 and 6 bytes take slices at 0 and
  // 10, and `debut` ends at 16; the key without bytes gets no run. Key order must therefore match
  // the order in which the zone was filled.
  std::size_t debut = 0;
  for (uint16_t k = 0; k < contexte.usNbCles && debut < contexte.zone.size(); ++k) {
    const CleChiffrement& cle = contexte.tCles[k];
    if (cle.usLgZone == 0) continue;
    const char* nom = cle.acCertificat[indice];
    // The warning gathered so far goes in and comes back with this key's bit added if needed, so
    // expired certificates of several keys all show in the final status.
    s = usCHIFControleCertsPCSC(nom, cle.usBitAvertissement, avertissement);
    if (est_echec(s)) return s;
    avertissement = s;
    std::string texte;
    if ((s = usCHIFRecupSubjectCertsPCSC(nom, texte)) != KOB_OK) return s;
    const auto pem = certificat_decode(nom);
    if (pem == nullptr) return KOB_ERR_CERTIFICAT;
    std::vector<uint8_t> cms;
    // The length bound comes from the run's two-byte CMS length; a larger envelope would have its
    // length cut.
    if (!crypto::envelopper_cms(*pem, {contexte.zone.data() + debut, cle.usLgZone}, cms) || cms.size() > 0xFFFF) {
      tracer(MODULE, NIVEAU_ERREUR, "ERREUR : CMS de chiffrement non construit pour la cle %u", cle.ucNumCle);
      return KOB_ERR_CERTIFICAT;
    }
    // The envelope's digest is for the trace only: not computed when nothing is traced.
    if (trace_active()) {
      uint8_t sha1[20] = {};
      SHA_Condensat(cms.data(), cms.size(), sha1);
      tracer(MODULE, NIVEAU_DEBUG, "SHA1 du CMS de chiffrement pour la cle %d : %s", cle.ucNumCle,
             hexa_espace(sha1, sizeof sha1).c_str());
    }
    std::vector<uint8_t> run;
    if ((s = run_type_c(cle, texte, cms, run)) != KOB_OK) return s;
    chiffree.insert(chiffree.end(), run.begin(), run.end());
    debut += cle.usLgZone;
  }
  // Done once, after the last envelope. If it fails the ciphered part is dropped, though the
  // envelopes were built.
  if (crypto::ecrire_graine(fichier_graine()) <= 0) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : fichier graine non reecrit");
    return KOB_ERR_CERTIFICAT;
  }
  // The outputs are set from here on, when nothing can fail any more; the caller releases the
  // block with std::free, not with the common allocator.
  auto* bloc = static_cast<uint8_t*>(std::malloc(chiffree.size()));
  if (bloc == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "*ppucFactureChiffree NULL");
    return KOB_ERR_MEMOIRE;
  }
  std::memcpy(bloc, chiffree.data(), chiffree.size());
  *ppucChiffree = bloc;
  *pulLgChiffree = chiffree.size();
  return avertissement;
}

// Applies each update row to the matching records of the part, then hands over to the version
// script, whose status is the answer. The rows come from one table pair or the other according to
// `bLocal`. An error at a later row leaves the earlier rows applied, so the caller has to discard
// the block on failure.
Statut usCHIFMajCertifFact(const uint8_t* pucMessage, uint64_t ulLgMessage, uint8_t* pucChiffree,
                           uint8_t ucSelecteur, uint64_t ulLg, uint8_t ucTypePartie,
                           uint8_t ucConditionnel, const ContexteChiffrement& contexte, bool bLocal) {
  KOB_GARDE();
  const RecherchesChiffrement& r = recherches_chiffrement();
  uint16_t nb = SENTINELLE;
  Statut s = (bLocal ? r.cert_maj_pcsc : r.cert_maj_tl)(1, ucSelecteur, &nb);
  if (s != KOB_OK || nb == SENTINELLE) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : pas de mise a jour pour le selecteur %u", ucSelecteur);
    return KOB_ERR_ZONE;
  }
  // Rows are numbered from 1, and a missing one inside the announced count is an error.
  for (uint16_t i = 1; i <= nb; ++i) {
    uint8_t sorte = 0, remplissage = 0;
    uint16_t type = 0, pos = 0, lg = 0, pos_message = 0;
    s = (bLocal ? r.ficat_maj_pcsc : r.ficat_maj_tl)(i, ucTypePartie, ucConditionnel, &sorte, &type, &pos,
                                                    &lg, &remplissage, &pos_message);
    if (s != KOB_OK) return KOB_ERR_ZONE;
    if (sorte != SORTE_A_APPLIQUER) continue;
    // Checked before any write, for the memset and memcpy below have no bounds of their own; a
    // field ending exactly at LG_B2 is accepted.
    if (uint32_t{pos} + lg > LG_B2) {
      tracer(MODULE, NIVEAU_ERREUR, "ERREUR : mise a jour hors de l'enregistrement (%u, %u)", pos, lg);
      return KOB_ERR_ZONE;
    }
    // Offset 0 means that the field is filled with the row's byte; any other offset copies from
    // the terminal's message. The local path passes no message, so a row with an offset fails
    // there.
    if (pos_message != 0 && (pucMessage == nullptr || uint64_t{pos_message} + lg > ulLgMessage)) {
      tracer(MODULE, NIVEAU_ERREUR, "ERREUR : mise a jour hors du message du lecteur (%u, %u)", pos_message, lg);
      return KOB_ERR_ZONE;
    }
    uint8_t id[2];
    // The two bytes are compared in memory order: the first with the record's type, the second
    // with its complement, as in '2' then 'M'.
    std::memcpy(id, &type, 2);
    for (uint64_t o = 0; o + LG_B2 <= ulLg; o += LG_B2) {
      uint8_t* enr = pucChiffree + o;
      if (enr[0] == id[0] && enr[POS_COMPLEMENT_B2] == id[1]) {
        if (pos_message == 0) {
          tracer(MODULE, NIVEAU_DEBUG, "PB15061 KOB_FORMATERFACTURES -majviatable- ");
          std::memset(enr + pos, remplissage, lg);
        } else {
          tracer(MODULE, NIVEAU_DEBUG, "PB15061 KOB_FORMATERFACTURES -majviamessage- ");
          std::memcpy(enr + pos, pucMessage + pos_message, lg);
        }
      }
      // Tested after the update, so the type 5 record can itself be changed, while what follows it
      // is left alone for this row.
      if (enr[0] == '5') {
        tracer(MODULE, NIVEAU_DEBUG, "Fin de la facture traitement du type 5 ");
        break;
      }
    }
  }
  return usCHIFMajVersion(pucChiffree, ucSelecteur, ulLg, contexte);
}

// Exposes the part to the script as a memory zone and calls the script function by name; an
// integer it returns becomes the status. The zone and the object are released after the call,
// whether or not it succeeded.
Statut usCHIFMajVersion(uint8_t* pucChiffree, uint8_t ucSelecteur, uint64_t ulLg,
                        const ContexteChiffrement& contexte) {
  KOB_GARDE();
  const EnvironnementScripts& env = environnement_scripts();
  uint16_t zone = AUCUNE_ZONE;
  JSObject* objet = nullptr;
  Statut s = usScriptInitialiserZoneMemoire(pucChiffree, ulLg, 0, ZONE_VERSION, &zone, &objet);
  if (s != KOB_OK) return s;
  // The length is cut to 30 bits because an integer jsval of this engine holds no larger positive
  // value.
  std::vector<jsval> arguments{INT_TO_JSVAL(static_cast<int32_t>(ulLg & 0x3FFFFFFF)), INT_TO_JSVAL(ucSelecteur)};
  // Each key with bytes adds its number and version, so two such keys make six arguments in all.
  // The arguments are integers, which the collector does not track, so the vector needs no root.
  for (uint16_t k = 0; k < contexte.usNbCles; ++k) {
    if (contexte.tCles[k].usLgZone == 0) continue;
    arguments.push_back(INT_TO_JSVAL(contexte.tCles[k].ucNumCle));
    arguments.push_back(INT_TO_JSVAL(contexte.tCles[k].ucVersion));
  }
  jsval resultat = JSVAL_VOID;
  Statut r = KOB_OK;
  if (KOB_LIE(JS_CallFunctionName)(env.contextJS, env.globalJS, FONCTION_VERSION,
                                   static_cast<unsigned>(arguments.size()), arguments.data(), &resultat) &&
      JSVAL_IS_INT(resultat)) {
    r = static_cast<Statut>(JSVAL_TO_INT(resultat));
  } else {
    tracer(MODULE, NIVEAU_ERREUR, "Erreur durant l'execution du script %s ", FONCTION_VERSION);
  }
  if (zone != AUCUNE_ZONE) KOB_LIE(MC_usLibererZoneMemoire)(zone);
  // The engine knows a root by the address of the variable, not by its value, so this has to be
  // the same `objet` that was passed to the initialisation.
  if (objet != nullptr) KOB_LIE(JS_RemoveRoot)(env.contextJS, &objet);
  return r;
}

// Selects the bytes, envelopes them, blanks them in the copy, applies the update rows and the
// version script, and marks the type 5 record last. The outputs are cleared first and set on
// success or warning alone; on failure the working block is freed here.
Statut usChiffrerFact(const uint8_t* pucFacture, uint64_t ulLg, uint8_t ucTypePartie,
                      uint8_t** ppucChiffree, uint64_t* pulLgChiffree) {
  KOB_GARDE();
  if (pucFacture == nullptr || ulLg == 0 || ppucChiffree == nullptr || pulLgChiffree == nullptr)
    return KOB_ERR_ARGUMENT;
  *ppucChiffree = nullptr;
  *pulLgChiffree = 0;
  if (ulLg <= POS_TYPE_FLUX_B2) return KOB_FACT_NON_INTEGRE;
  const char flux = static_cast<char>(pucFacture[POS_TYPE_FLUX_B2]);
  uint8_t conditionnel = 0;
  uint8_t sorte = SORTE_SIMPLE;
  if (ucTypePartie == TYPE_FSE) {
    for (uint64_t o = 0; o + LG_B2 <= ulLg; o += LG_B2) {
      // The first '2'/'M' record settles the question: an even byte at offset 125, such as '0'
      // (0x30), makes the part conditional, an odd one such as '1' leaves it simple. Without such
      // a record it stays simple, as a DRE part does.
      if (pucFacture[o] == '2' && pucFacture[o + POS_COMPLEMENT_B2] == 'M') {
        if ((pucFacture[o + POS_MARQUE_CHIFFREE] & 1) == 0) {
          conditionnel = 1;
          sorte = SORTE_CONDITIONNELLE;
        }
        break;
      }
    }
  }
  ContexteChiffrement contexte;
  Statut s = usCHIFMEFZoneAChif(pucFacture, ulLg, ucTypePartie, conditionnel, contexte);
  uint8_t* chiffree = nullptr;
  uint64_t lg_chiffree = 0;
  Statut avertissement = KOB_OK;
  if (s == KOB_OK) s = usCHIFLecteurPoste(pucFacture, ulLg, &chiffree, &lg_chiffree, contexte, flux);
  if (s == KOB_OK || est_avertissement(s)) {
    // Set aside because `s` is reused by the next steps, which must end with 0 for the part to go
    // out.
    avertissement = s;
    // The envelopes were made from the zone, so the clear bytes can go now. The length given is
    // that of the original part, which keeps the appended 'C' records out of reach.
    s = usCHIFMajFact(chiffree, ulLg, contexte, contexte.zone, MAJ_BLANCS);
    if (s == KOB_OK)
      s = usCHIFMajCertifFact(nullptr, 0, chiffree, SELECTEUR_LOCAL, ulLg, ucTypePartie, 0, contexte, true);
  }
  // This status is neither 0 nor a warning, so the blanking and the updates above were skipped.
  if (s == KOB_RIEN_A_CHIFFRER) {
    // Nothing of this part is to be protected: it goes out as it came, neither grown nor marked.
    tracer_rien_a_chiffrer();
    std::free(chiffree);
    chiffree = static_cast<uint8_t*>(std::malloc(ulLg));
    if (chiffree == nullptr) return KOB_ERR_MEMOIRE;
    std::memcpy(chiffree, pucFacture, ulLg);
    *ppucChiffree = chiffree;
    *pulLgChiffree = ulLg;
    return KOB_OK;
  }
  // `chiffree` is still null when the selection or the envelope failed; std::free accepts that.
  if (s != KOB_OK) {
    std::free(chiffree);
    return s;
  }
  uint64_t o = 0;
  while (o + LG_B2 <= ulLg && chiffree[o] != '5') o += LG_B2;
  // The search covers whole records of the original length; a part without type 5 has nowhere to
  // carry the mark and is refused.
  if (o + LG_B2 > ulLg) {
    tracer(MODULE, NIVEAU_ERREUR, "%s", "ERREUR : Type 5 non trouvé dans la facture"_w1252.c_str());
    std::free(chiffree);
    return KOB_FACT_NON_INTEGRE;
  }
  chiffree[o + POS_MARQUE_CHIFFREE] = MARQUE_CHIFFREE;
  chiffree[o + POS_SORTE_CHIFFREE] = sorte;
  *ppucChiffree = chiffree;
  *pulLgChiffree = lg_chiffree;
  return avertissement;
}

Statut usSetSeed(const char* pcNomRessourceCPS) {
  KOB_GARDE();
  const std::string chemin = fichier_graine();
  if (chemin.empty()) return KOB_ERR_GRAINE;
  struct stat st {};
  // An existing file is enough, whatever its content, and the card is then not asked.
  if (::stat(chemin.c_str(), &st) == 0) return KOB_OK;
  uint8_t* aleatoire = nullptr;
  uint64_t poignee = 0;
  const uint16_t mgc = MGC_GenererDonneesAleatoireCPS(pcNomRessourceCPS, LG_GRAINE, &aleatoire, &poignee);
  uint8_t type = 0;
  Statut s = usConverCodeRetourMGC(mgc, &type);
  if (s == KOB_OK && aleatoire != nullptr) {
    // The seed is secret: the file is made for its owner only, and never replaced here.
    const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // A short write counts as a failure, so that no truncated seed stays behind to be taken for a
    // complete one next time.
    const bool ecrit = fd >= 0 && ::write(fd, aleatoire, LG_GRAINE) == LG_GRAINE;
    if (fd >= 0) ::close(fd);
    if (!ecrit) {
      tracer(MODULE, NIVEAU_ERREUR, "ERREUR sur la creation du fichier graine");
      // Removed just when this call opened the file: with O_EXCL a failed open may mean that
      // another process created it meanwhile, and that file must stay.
      if (fd >= 0) ::unlink(chemin.c_str());
      s = KOB_ERR_GRAINE;
    }
  }
  // Reached on success and failure alike, after the random bytes have been used.
  if (poignee != 0) MGC_LibererRessource(poignee);
  return s;
}

}  // namespace kob

// The frame supplies the guard, the initialisation check and the reset of the outputs; a warning
// passes through with its output intact.
uint16_t KOB_ChiffrerFacture(uint8_t* pZDataIn, uint64_t szTailleDataIn, uint8_t** pZDataOut,
                             uint64_t* pszTailleDataOut) {
  using namespace kob;
  return operation(
      NOM, [&] { return usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut); },
      [&]() -> Statut {
        const Statut s = chiffrer_facture(pZDataIn, szTailleDataIn, pZDataOut, pszTailleDataOut);
        // Traced inside the work, so the line shows the status before the frame resets anything;
        // an exception skips it.
        tracer(MODULE, NIVEAU_DEBUG, "usResultat = 0x%04x", s);
        return s;
      });
}

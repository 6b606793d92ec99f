// The loader of tablebin.kob (format in chargeur_tables.h). The common reader checks the CRC and
// the name when it opens the file; this loader checks the versions, then dispatches each table
// header to its record reader by id.
//
// Once the 107 tables are read, the loader checks that they hold together
// (validation_tables.h) and releases them all when they do not (0xF672).
//
// Each known id must occur once: a table met twice would be read twice, the second copy replacing
// the first, and be counted twice, so that a file lacking a table would still reach its count of
// 107. Such a file is refused (0xF652).
#include "chargeur_tables.h"

#include <bitset>
#include <cstring>
#include <string>

#include "cadre_kob.h"
#include "fichier_binaire.h"
#include "statuts_kob.h"
#include "tables_reference.h"
#include "validation_tables.h"

namespace {

using kob::Statut;

constexpr const char* FICHIER_KOB = "tablebin.kob";

// A status of the common reader for its files (0xF600 to 0xF680) says "tablebin.kob" once
// increased by 2; the others (memory, arguments) pass unchanged.
Statut statut_fichier_kob(Statut s) {
  return s >= 0xF600 && s <= 0xF680 ? static_cast<Statut>(s + 2) : s;
}

// The id of a table header: its text read as a decimal number, kept in 16 bits; 0 when the text
// does not start with a digit.
uint16_t id_table(const char* texte) {
  uint16_t id = 0;
  for (const char* c = texte; *c >= '0' && *c <= '9'; ++c)
    id = static_cast<uint16_t>(id * 10 + (*c - '0'));
  return id;
}

bool version_compatible(const EnteteFichierBinaire& entete, const VersionsPdT& versions) {
  return std::strncmp(versions.szVersionKOB, entete.szVersionMinimale, 4) >= 0 &&
         std::strncmp(entete.szVersion, versions.szVersionTables, 4) >= 0;
}

Statut lire_tables(uint16_t fichier) {
  const auto lire_entete = KOB_LIE(MC_usLireEnteteTable);
  if (lire_entete == nullptr) return kob::KOB_ERR_LIAISON_COMMUN;
  std::bitset<kob::tables::NOMBRE_TABLES_KOB> lues;
  for (;;) {
    EnteteTable entete{};
    if (const Statut s = lire_entete(fichier, &entete); s != kob::KOB_OK)
      return statut_fichier_kob(s);
    const uint16_t id = id_table(entete.szNom);
    kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_DEBUG, "Table %s (id %u), %u enregistrements",
                entete.szNom, id, static_cast<unsigned>(entete.ulNombre));
    if (id == 0) return kob::KOB_ERR_LISTE_TABLES;
    const auto* table = kob::tables::table_kob(id);
    if (table == nullptr) continue;  // unknown: not counted, its records not read
    const auto rang = static_cast<std::size_t>(table - kob::tables::TABLES_KOB);
    if (lues.test(rang)) {
      kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_ERREUR, "Table %u en double dans %s", id,
                  FICHIER_KOB);
      return kob::KOB_ERR_LISTE_TABLES;
    }
    lues.set(rang);
    const Statut s = table->init(fichier, 0, static_cast<uint16_t>(entete.ulNombre));
    if (s != kob::KOB_OK || lues.all()) return s;
  }
}

}  // namespace

uint16_t usGTChargerTables(const char* pcRepertoireTables, VersionsPdT* pstVersions) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_INFO, "usGTChargerTables >> IN");
  Statut resultat = kob::KOB_OK;
  uint16_t fichier = 0;
  const auto ouvrir = KOB_LIE(MC_usInitialiserFichierBinaire);
  const auto fermer = KOB_LIE(MC_usLibererFichierBinaire);
  if (pcRepertoireTables == nullptr) {
    kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_ERREUR, "pcRepertoireTablesPar NULL");
    resultat = kob::KOB_ERR_ARGUMENT;
  } else if (pstVersions == nullptr) {
    resultat = kob::KOB_ERR_ARGUMENT;
  } else if (ouvrir == nullptr || fermer == nullptr) {
    resultat = kob::KOB_ERR_LIAISON_COMMUN;
  } else {
    std::string chemin = pcRepertoireTables;
    if (chemin.empty() || chemin.back() != '/') chemin += '/';
    chemin += FICHIER_KOB;
    kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_DEBUG, "Fichier des tables = %s", chemin.c_str());
    EnteteFichierBinaire entete{};
    resultat = statut_fichier_kob(
        ouvrir(pcRepertoireTables, FICHIER_KOB, TYPE_CONTROLE_CRC, &fichier, &entete));
    if (resultat == kob::KOB_OK) {
      kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_DEBUG,
                  "Version des tables = %s, version minimale des KOB = %s", entete.szVersion,
                  entete.szVersionMinimale);
      if (!version_compatible(entete, *pstVersions)) resultat = kob::KOB_ERR_VERSION_KOB;
    }
    if (resultat == kob::KOB_OK) {
      const std::size_t n = strnlen(entete.szLibelle, 16);
      std::memcpy(pstVersions->szLibelleTables, entete.szLibelle, n);
      std::memcpy(pstVersions->szVersionTables, entete.szVersion, 4);
      pstVersions->szVersionTables[4] = '\0';
      resultat = lire_tables(fichier);
    }
    // A file whose tables do not hold together is refused as a whole, before any lookup can
    // follow one of its indexes out of an array; nothing of it stays loaded.
    if (resultat == kob::KOB_OK) {
      resultat = kob::tables::valider_tables();
      if (resultat != kob::KOB_OK) usGTSupprTables();
    }
    if (fichier != 0) fermer(fichier, nullptr);
  }
  kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_INFO, "usGTChargerTables << OUT");
  kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_INFO, "usResultat = 0x%04x", resultat);
  return resultat;
}

uint16_t usGTSupprTables() {
  uint16_t resultat = 0;
  for (const auto& t : kob::tables::TABLES_KOB) resultat |= t.suppr();
  return resultat;
}

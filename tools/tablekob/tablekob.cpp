// tablekob <norm folder> <output folder> [options]: builds tablebin.kob from the test norm, with
// tablebin.kob.attendu (the expected view of the loaded tables) and the norm's data dictionary
// tablebin.smc. Options make the broken files of the loader's tests:
//   --version V       tables version (offset 18)           --minimale V  required version (38)
//   --tables N        only the first N tables               --doubler ID  table ID again in place
//   --inserer ID      an empty table of that id after the   of the last table
//                     first table (0 or an unknown id)
// and, applied to the norm once it is checked, the tables that do not hold together:
//   --changer ID,ROW,FIELD,VALUE   a stored field of a row (repeatable)
//   --dupliquer ID,ROW             a copy of a row appended to its table (repeatable)
//   --garder ID,N                  only the first N rows of a table
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "encodeurs.h"
#include "norme.h"

namespace {

using namespace tablekob;

struct Options {
  std::string version, minimale;
  std::size_t tables = SIZE_MAX;
  int doubler = -1, inserer = -1;
  std::vector<std::vector<std::string>> changer, dupliquer, garder;
};

// "a,b,c,rest": the first `n` - 1 commas split, the last part keeps its commas.
std::vector<std::string> parties(const std::string& v, std::size_t n) {
  std::vector<std::string> p;
  std::size_t debut = 0;
  while (p.size() + 1 < n) {
    const std::size_t virgule = v.find(',', debut);
    if (virgule == std::string::npos) throw Erreur("'" + v + "': " + std::to_string(n) + " parts expected");
    p.push_back(v.substr(debut, virgule - debut));
    debut = virgule + 1;
  }
  p.push_back(v.substr(debut));
  return p;
}

void alterer(Norme& n, const Options& opt) {
  auto id = [](const std::string& s) { return static_cast<uint16_t>(std::stoul(s)); };
  for (const auto& c : opt.changer) changer_champ(n, id(c[0]), std::stoul(c[1]), c[2], c[3]);
  for (const auto& d : opt.dupliquer) dupliquer_ligne(n, id(d[0]), std::stoul(d[1]));
  for (const auto& g : opt.garder) garder_lignes(n, id(g[0]), std::stoul(g[1]));
}

std::string champ_entete(const Entete& e, const std::string& nom, std::size_t largeur,
                         const std::string& defaut) {
  const auto it = e.find(nom);
  std::string v = it == e.end() ? defaut : it->second;
  if (v.size() != largeur) throw Erreur(nom + " takes exactly " + std::to_string(largeur) + " characters");
  return v;
}

// The common header: CRC placeholder, name and the six fields each after a blank, the comment,
// CR LF 0x1A. The CRC is set at the end.
Octets entete_commun(const Entete& e, const std::string& nom, const std::string& version,
                     const std::string& minimale) {
  std::string t = "0000 " + nom + std::string(12 - nom.size(), ' ') + " ";
  t += version + " " + champ_entete(e, "TAILLERUNTIME", 5, "00000") + " " +
       champ_entete(e, "DATE", 8, "20260101") + " " + minimale + " " +
       champ_entete(e, "RESERVE2", 5, "00000") + " " + champ_entete(e, "RESERVE3", 10, "0000000000") +
       " ";
  const auto libelle = e.find("LIBELLE");
  if (libelle != e.end()) t += libelle->second;
  t += "\r\n\x1A";
  return Octets(t.begin(), t.end());
}

void poser_crc(Octets& o) {
  char chiffres[5];
  std::snprintf(chiffres, sizeof chiffres, "%04X", tablebin::crc16(o.data() + 4, o.size() - 4));
  std::memcpy(o.data(), chiffres, 4);
}

// Table header of the kob layout: id text on 10, reserved 0, count, reserved 0, no descriptor.
void entete_table(Octets& o, const std::string& nom, uint32_t taille, uint32_t nombre) {
  o.insert(o.end(), nom.begin(), nom.end());
  o.insert(o.end(), 10 - nom.size(), ' ');
  pousser_be(o, taille, 4);
  pousser_be(o, nombre, 4);
  pousser_be(o, 0, 4);
  o.insert(o.end(), {0, 0, 0});
}

Octets tablebin_kob(const Norme& n, const Options& opt) {
  const Entete& e = n.kob;
  Octets o = entete_commun(e, "tablebin.kob",
                           opt.version.empty() ? champ_entete(e, "VERSION", 4, "0812") : opt.version,
                           opt.minimale.empty() ? champ_entete(e, "VERSIONMINIMALE", 4, "0812") : opt.minimale);
  std::vector<const Disposition*> ordre;
  for (const Disposition& d : dispositions_kob()) ordre.push_back(&d);
  if (opt.doubler >= 0) {
    const Disposition* d = disposition(static_cast<uint16_t>(opt.doubler));
    if (d == nullptr) throw Erreur("--doubler: unknown table");
    ordre.back() = d;
  }
  for (std::size_t i = 0; i < ordre.size() && i < opt.tables; ++i) {
    const Disposition& d = *ordre[i];
    const auto& lignes = n.tables.at(d.id);
    entete_table(o, std::to_string(d.id), 0, static_cast<uint32_t>(lignes.size()));
    for (const Ligne& l : lignes) encoder_ligne(o, d, l, false);
    if (i == 0 && opt.inserer >= 0) entete_table(o, std::to_string(opt.inserer), 0, 0);
  }
  poser_crc(o);
  return o;
}

// The dictionary of the common services: TGROUPE, TCHAMP, TVALEUR.
Octets tablebin_smc(const Norme& n) {
  const Entete& e = n.smc;
  Octets o = entete_commun(e, "tablebin.smc", champ_entete(e, "VERSION", 4, "0210"),
                           champ_entete(e, "VERSIONMINIMALE", 4, "0300"));
  auto table = [&](const std::string& nom, std::size_t nombre, const Octets& donnees) {
    entete_table(o, nom, static_cast<uint32_t>(donnees.size()), static_cast<uint32_t>(nombre));
    o.insert(o.end(), donnees.begin(), donnees.end());
  };
  Octets g, c, v;
  for (const auto& groupe : n.groupes_smc)
    for (uint16_t x : groupe) pousser_be(g, x, 2);
  for (const auto& champ : n.champs_smc) {
    pousser_be(c, static_cast<uint32_t>(champ.presence), 4);
    pousser_be(c, champ.min, 2);
    pousser_be(c, champ.max, 2);
    c.push_back(static_cast<uint8_t>(champ.format));
    pousser_be(c, 0, 4);
    pousser_be(c, champ.premiere_valeur, 2);
    pousser_be(c, champ.nb_valeurs, 2);
  }
  for (const auto& valeur : n.valeurs_smc) {
    const Octets lg = tablebin::longueur_codee(static_cast<uint32_t>(valeur.size()));
    v.insert(v.end(), lg.begin(), lg.end());
    v.insert(v.end(), valeur.begin(), valeur.end());
  }
  table("TGROUPE", n.groupes_smc.size(), g);
  table("TCHAMP", n.champs_smc.size(), c);
  table("TVALEUR", n.valeurs_smc.size(), v);
  poser_crc(o);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <norm folder> <output folder> [options]\n", argv[0]);
    return 2;
  }
  try {
    Options opt;
    bool variante = false;
    for (int i = 3; i < argc; ++i) {
      const std::string o = argv[i];
      if (i + 1 >= argc) throw Erreur(o + " needs a value");
      const std::string v = argv[++i];
      variante = true;
      if (o == "--version") opt.version = v;
      else if (o == "--minimale") opt.minimale = v;
      else if (o == "--tables") opt.tables = std::stoul(v);
      else if (o == "--doubler") opt.doubler = std::stoi(v);
      else if (o == "--inserer") opt.inserer = std::stoi(v);
      else if (o == "--changer") opt.changer.push_back(parties(v, 4));
      else if (o == "--dupliquer") opt.dupliquer.push_back(parties(v, 2));
      else if (o == "--garder") opt.garder.push_back(parties(v, 2));
      else throw Erreur("unknown option " + o);
    }
    Norme n = lire_norme(argv[1]);
    alterer(n, opt);
    const std::string sortie = argv[2];
    ecrire_fichier(sortie + "/tablebin.kob", tablebin_kob(n, opt));
    if (!variante) {
      ecrire_fichier(sortie + "/tablebin.kob.attendu", attendu(n, dispositions_kob()));
      ecrire_fichier(sortie + "/tablebin.smc", tablebin_smc(n));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tablekob: %s\n", e.what());
    return 1;
  }
  return 0;
}

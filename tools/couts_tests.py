#!/usr/bin/env python3
"""Processor time of each CTest test of a build, for cmake/TestsCouts.cmake.

    tools/couts_tests.py build/test [regex]      # J=<n> tests at a time (default 3)

Runs every test (or those whose name matches the regex) as CTest would (same command, folder and
environment) and prints, longest first, its processor seconds (user + system, the children it
waited for included), of which system seconds, the page faults it took (thousands), its wall
seconds and its exit status; then the sums of processor, system seconds and page faults, and the
longest test: the sum and the longest bound the suite's wall time on an idle machine of N cores
from below (sum / N, longest). Processor time, unlike wall time, holds on a machine shared with
other work.
"""
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import time


def modifier(env, modification):
    """Applies one of CTest's ENVIRONMENT_MODIFICATION entries, <name>=<operation>:<value>."""
    nom, reste = modification.split('=', 1)
    operation, valeur = reste.split(':', 1)
    avant = env.get(nom, '')
    if operation == 'reset':
        env.pop(nom, None)
    elif operation == 'set':
        env[nom] = valeur
    elif operation == 'unset':
        env.pop(nom, None)
    elif operation == 'string_append':
        env[nom] = avant + valeur
    elif operation == 'string_prepend':
        env[nom] = valeur + avant
    elif operation in ('path_list_append', 'cmake_list_append'):
        sep = ':' if operation.startswith('path') else ';'
        env[nom] = avant + sep + valeur if avant else valeur
    elif operation in ('path_list_prepend', 'cmake_list_prepend'):
        sep = ':' if operation.startswith('path') else ';'
        env[nom] = valeur + sep + avant if avant else valeur
    else:
        sys.exit(f'unknown environment modification: {modification}')


def tests_de(build, motif):
    info = json.loads(subprocess.check_output(['ctest', '--test-dir', build, '--show-only=json-v1']))
    for t in info['tests']:
        if not motif.search(t['name']) or 'command' not in t:
            continue
        env = dict(os.environ)
        dossier = build
        for p in t.get('properties', []):
            if p['name'] == 'ENVIRONMENT':
                for kv in p['value']:
                    k, v = kv.split('=', 1)
                    env[k] = v
            elif p['name'] == 'ENVIRONMENT_MODIFICATION':
                for m in p['value']:
                    modifier(env, m)
            elif p['name'] == 'WORKING_DIRECTORY':
                dossier = p['value']
        yield t['name'], t['command'], env, dossier


def mesurer(test):
    nom, commande, env, dossier = test
    debut = time.monotonic()
    p = subprocess.Popen(commande, env=env, cwd=dossier, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    _, statut, usage = os.wait4(p.pid, 0)
    return (usage.ru_utime + usage.ru_stime, usage.ru_stime, usage.ru_minflt + usage.ru_majflt,
            time.monotonic() - debut, os.waitstatus_to_exitcode(statut), nom)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    motif = re.compile(sys.argv[2] if len(sys.argv) > 2 else '.')
    with concurrent.futures.ThreadPoolExecutor(int(os.environ.get('J', '3'))) as ex:
        mesures = sorted(ex.map(mesurer, tests_de(sys.argv[1], motif)), reverse=True)
    print(f'{"cpu s":>8} {"sys s":>8} {"kfaults":>8} {"wall s":>8} {"rc":>4} test')
    for cpu, sys_, fautes, mur, code, nom in mesures:
        print(f'{cpu:8.2f} {sys_:8.2f} {fautes / 1000:8.1f} {mur:8.2f} {code:4d} {nom}')
    if mesures:
        print(f'{len(mesures)} tests, processor {sum(m[0] for m in mesures):.1f} s in all '
              f'(system {sum(m[1] for m in mesures):.1f} s, '
              f'{sum(m[2] for m in mesures) / 1e6:.2f} million page faults), '
              f'longest {mesures[0][0]:.1f} s ({mesures[0][5]}); '
              f'{sum(1 for m in mesures if m[4] != 0)} failed')


if __name__ == '__main__':
    main()

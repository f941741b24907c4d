"""The incident review, on a 1280 x 800 screen: a team of three docked into an archive; Review...
in the fleet table opens the review of the whole table, one lane per wearer with the clock offset
the dock found, the team's messages with each wearer's answer and the alarms; Save Report... writes
the report as a PDF, whose text names every wearer."""

import re
import shutil
import subprocess

from desktop import check, column_titles, extents, find, poll, press, run, set_text, table_rows
import steps

SERIALS = ('71000001', '71000002', '71000003')


def body(s):
    for member, serial in enumerate(SERIALS):
        s.start_sim('--model', 'zl5', '--generate', '400', '--team-member', str(member), '--seed', '4',
                    '--serial', serial, name=f'wearer{member}')
    archive = s.work / 'archive'

    s.step('start and dock the team')
    proc = s.start_program()
    app, main = steps.main_window(s, proc)
    steps.wait_status(main, 'v1.23 R1-10-31 7-45  Serial 71000001')
    press(find(main, 'push button', 'Dock'))
    dock = find(app, 'dialog', 'Dock')
    set_text(find(dock, 'text', 'Archive folder'), str(archive))
    press(find(dock, 'push button', 'Start Docking'))
    fleet = find(dock, 'table', 'Fleet')
    poll('the team in the fleet table', lambda: len(table_rows(fleet)) == 3, timeout=60)
    titles = column_titles(fleet)
    serials = sorted(r[titles.index('Serial')] for r in table_rows(fleet))
    check(serials == list(SERIALS), f'fleet serials: {serials}')
    press(find(dock, 'push button', 'Stop Docking'))
    find(dock, 'push button', 'Start Docking', timeout=60)

    s.step('review the whole table')
    press(find(dock, 'push button', 'Review...'))
    review = find(app, 'dialog', 'Incident Review')
    status = poll('the review built', lambda: next((t for t in steps.labels(review) if ' wearers from ' in t), None),
                  timeout=60)
    check(status.startswith('3 wearers from 2026-03-10 06:00:'), f'the review says {status!r}')
    steps.audit_names(review)
    lanes = find(review, 'table', 'Lanes')
    rows = table_rows(lanes)
    lane_titles = column_titles(lanes)
    check([r[lane_titles.index('Wearer')] for r in rows] == list(SERIALS), f'lanes: {rows}')
    # Docked just now by a simulator that keeps the computer's time.
    offsets = [r[lane_titles.index('Clock Offset')] for r in rows]
    check(all(re.fullmatch(r'clock was right|clock \d s (ahead|behind)', o) for o in offsets), f'offsets: {offsets}')
    answers = find(review, 'table', 'Answers')
    check(column_titles(answers) == ['Time', 'Message', *SERIALS], f'answer columns: {column_titles(answers)}')
    messages = table_rows(answers)
    check(len(messages) >= 3, f'team messages: {messages}')
    check(all(re.fullmatch(r'(\d+ min )?\d+ s( \(late\))?|no answer|not received|log does not reach', cell)
              for row in messages for cell in row[2:]), f'answers: {messages}')
    x, y, w, h = extents(review)
    check(x >= 0 and y >= 0 and x + w <= 1280 and y + h <= 800, f'the review window is off the screen: {(x, y, w, h)}')
    s.shot('review', review)

    s.step('save the report')
    press(find(review, 'push button', 'Save Report...'))
    dialog = find(app, 'dialog', 'Save As')
    pdf = s.work / 'incident.pdf'
    set_text(find(dialog, 'text', 'File name:'), str(pdf))
    press(find(dialog, 'push button', 'Save'))
    poll('the PDF written', lambda: pdf.is_file() and pdf.stat().st_size > 0, timeout=60)
    text = poll('the PDF readable', lambda: subprocess.run(['pdftotext', '-layout', str(pdf), '-'],
                                                         capture_output=True, text=True).stdout)
    for serial in SERIALS:
        check(serial in text, f'the report lacks {serial}')
    poll('the report told', lambda: any(t.startswith('Report saved as ') for t in steps.labels(review)))
    steps.no_message_box(s, app)
    shutil.copy(pdf, s.shots / 'review-report.pdf')

    s.step('close')
    press(find(review, 'push button', 'Close'))
    poll('the review window closed', lambda: not steps.windows_named(app, 'Incident Review'))


if __name__ == '__main__':
    run('review', body, screen='1280x800')
